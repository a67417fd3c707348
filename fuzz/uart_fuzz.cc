// Fuzz target for the emulated UART with the line behind it: the input is a script of
// register reads and writes on COM1 (single and REP OUTSB) and of what the caller's modem does
// (bytes typed, carrier and CTS changes, time passing), run on the scripted PC. After every
// step the UART must hold what the chip can hold (16 bytes with the FIFO on, 1 without; at most
// 16 waiting to be sent), its interrupt identification must be one the chip gives and agree
// with its state, every byte the caller typed must come out of the receive register in order,
// except those a FIFO reset or a mode change threw away, and what the caller receives must be
// bytes written to the THR, in the order written (a full FIFO or a replaced holding byte may
// drop some).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/pc/hardware.h"
#include "platform/pc/hardware_state.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"

namespace {

constexpr uint16_t com1 = 0x3F8;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "uart_fuzz: %s\n", what);
    std::abort();
}

struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

// Every byte the caller typed, and how many of them the UART has read out or thrown away.
std::string typed;
size_t consumed = 0;

// Every byte written to the THR, and how far the caller's output has been matched in it.
std::string written;
size_t writtenMatched = 0;
size_t outputChecked = 0;

// Bytes the UART has taken from the line so far.
size_t taken() { return typed.size() - static_cast<size_t>(scriptModemPending(1)); }

void checkState(const Uart& u) {
    check(u.rxCount >= 0 && u.rxCount <= (u.fifoEnabled ? uartFifoSize : 1), "the receiver holds what the chip can");
    check(u.rxHead >= 0 && u.rxHead < uartFifoSize, "the FIFO's head is inside it");
    check(taken() - consumed == static_cast<size_t>(u.rxCount), "the receiver holds what came and was not read");
    check(u.txCount >= 0 && u.txCount <= uartFifoSize && u.txHead >= 0 && u.txHead < uartFifoSize,
          "the transmitter holds what the FIFO can");
    std::string output = scriptModemOutput(1);
    for (; outputChecked < output.size(); ++outputChecked) {
        size_t at = written.find(output[outputChecked], writtenMatched);
        check(at != std::string::npos, "the caller gets the bytes written, in order");
        writtenMatched = at + 1;
    }
}

// Reading the IIR changes nothing of the receiver, so the state after it is the one it showed.
void checkInterruptId(const Uart& u, uint8_t iir) {
    uint8_t source = iir & 0x0F;
    check(source == 0x01 || source == 0x06 || source == 0x04 || source == 0x0C || source == 0x02 || source == 0x00,
          "an identification the chip gives");
    check((iir & 0x30) == 0, "bits 4 and 5 read zero");
    check(((iir & 0xC0) == 0xC0) == u.fifoEnabled, "bits 6 and 7 show the FIFO");
    if (source == 0x04 || source == 0x0C)
        check(u.rxCount > 0 && (u.interruptEnable & 0x01), "data shown only when held and enabled");
    if (source == 0x02) check((u.interruptEnable & 0x02) != 0, "THR empty only when enabled");
    if (source == 0x00) check((u.interruptEnable & 0x08) != 0, "modem status only when enabled");
    bool dataDue = (u.interruptEnable & 0x01) && u.rxCount > 0 && (!u.fifoEnabled || u.rxCount >= u.fifoTrigger);
    if (dataDue) check(source == 0x04, "received data at its trigger goes first");
}

void step(Script& s) {
    const Uart& u = uartOfPort(1);
    switch (s.next() % 8) {
    case 0: {
        uint16_t offset = static_cast<uint16_t>(s.next() & 7);
        uint8_t value = s.next();
        if (offset == 0 && !(u.lineControl & 0x80)) written += static_cast<char>(value);
        portOut(static_cast<uint16_t>(com1 + offset), value);
        // A FIFO reset or a change of mode throws away what the receiver held.
        if (offset == 2) consumed = taken() - static_cast<size_t>(u.rxCount);
        break;
    }
    case 1: {
        uint16_t offset = static_cast<uint16_t>(s.next() & 7);
        bool dlab = (u.lineControl & 0x80) != 0;
        uint8_t value = portIn(static_cast<uint16_t>(com1 + offset));
        if (offset == 2) checkInterruptId(u, value);
        if (offset == 0 && !dlab && taken() - consumed == static_cast<size_t>(u.rxCount) + 1) {
            check(value == static_cast<uint8_t>(typed[consumed]), "the caller's bytes come out in order");
            ++consumed;
        }
        if (offset == 5) check(((value & 0x01) != 0) == (u.rxCount > 0), "data ready is what the receiver holds");
        break;
    }
    case 2: {
        std::string bytes;
        for (int n = s.next() % 24; n > 0 && s.more(); --n) bytes += static_cast<char>(s.next());
        scriptModemQueue(1, bytes);
        typed += bytes;
        break;
    }
    case 3:
        scriptSetCarrier(1, (s.next() & 1) != 0);
        break;
    case 4:
        scriptSetClearToSend(1, (s.next() & 1) != 0);
        break;
    case 5:
        if (s.next() & 1) {
            hardwareService();
            break;
        }
        {
            // REP OUTSB of up to 24 bytes into the THR.
            uint8_t bytes[24];
            int n = s.next() % 24;
            for (int i = 0; i < n; ++i) bytes[i] = s.next();
            if (!(u.lineControl & 0x80)) written.append(reinterpret_cast<const char*>(bytes), n);
            portOutBlock(com1, bytes, n);
        }
        break;
    case 6:
        scriptAdvanceMs(s.next());
        break;
    default:
        scriptModemQueueDelay(1, s.next());
        break;
    }
    checkState(u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scriptReset();
    scriptAttachModem(1);
    typed.clear();
    consumed = 0;
    written.clear();
    writtenMatched = 0;
    outputChecked = 0;
    Script script{data, size};
    while (script.more()) step(script);
    return 0;
}
