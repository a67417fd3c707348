// Door output: every text goes to the local screen through the ANSI emulator, so the sysop
// sees what the caller sees, and then, in a remote session, byte by byte to the modem.
#include "door/io/output.h"

#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"

namespace {

// The digit of the ANSI colour number of PC colour c (0-7).
char ansiDigit(int c) { return static_cast<char>('0' + pcAnsiColourSwap[c]); }

bool remoteSession() { return doorSession.baudRate != 0; }

Text lineEnd() { return textOf("\r\n"); }

}  // namespace

void doorWrite(const Text& text) {
    localAnsiWrite(text);
    if (remoteSession()) remoteWrite(text);
}

void doorWrite(std::string_view text) { doorWrite(textOf(text)); }

void doorWriteLn(const Text& text) {
    doorWrite(text);
    // Read after the text, so a colour set inside it is the one that comes back.
    uint8_t color = consoleTextAttr();
    doorSetColor(pcLightGrey, pcBlack);
    localAnsiWrite(lineEnd());
    if (remoteSession()) remoteWrite(lineEnd());
    doorSetColor(color & 15, color >> 4);
}

void doorWriteLn(std::string_view text) { doorWriteLn(textOf(text)); }

void doorWriteNumber(int16_t number) { doorWrite(textOfNumber(number)); }

void doorSetColor(int16_t foreground, int16_t background) {
    if (!doorSession.ansiEnabled) return;
    localSetColor(foreground, background);
    if (remoteSession()) {
        remoteWrite(ansiColorSequence(static_cast<int16_t>(foreground + 16 * background)));
    }
}

void localSetColor(int16_t foreground, int16_t background) {
    localAnsiWrite(ansiColorSequence(static_cast<int16_t>(foreground + 16 * background)));
}

Text ansiColorSequence(int16_t attribute) {
    uint8_t attr = static_cast<uint8_t>(attribute);
    Text seq = textOf("\x1b[0");
    if (attr & 0x80) textAppend(seq, ";5");
    if (attr & 0x08) textAppend(seq, ";1");
    textAppend(seq, ";3");
    textAppendChar(seq, ansiDigit(attr & 7));
    textAppend(seq, ";4");
    textAppendChar(seq, ansiDigit((attr >> 4) & 7));
    textAppendChar(seq, 'm');
    return seq;
}

void remoteWrite(const Text& text) {
    for (int i = 0; i < text.length; ++i) serialSendChar(static_cast<uint8_t>(text.chars[i]));
}

void doorClearScreen() {
    // ESC[2J leaves the cursor where it was on xterm-like terminals, so the home follows it;
    // a caller without ANSI gets a form feed, which most terminals take as clear and home.
    doorWrite(doorSession.ansiEnabled ? "\x1b[2J\x1b[H" : "\x0c");
    doorUpdateStatus(false);
}

void doorWriteBackspace() {
    localAnsiWrite(textOf("\b"));
    if (remoteSession()) remoteWrite(textOf("\b \b"));
}

void doorGotoXY(int16_t x, int16_t y) {
    if (!doorSession.ansiEnabled) return;
    Text seq = textOf("\x1b[");
    textAppend(seq, textOfNumber(y));
    textAppendChar(seq, ';');
    textAppend(seq, textOfNumber(x));
    textAppendChar(seq, 'H');
    doorWrite(seq);
}

int16_t doorGetForeground() { return consoleTextAttr() & 15; }

int16_t doorGetBackground() { return consoleTextAttr() >> 4; }
