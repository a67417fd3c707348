// Door output: every text goes to the local screen through the ANSI emulator, so the sysop
// sees what the caller sees, and then, in a remote session, to the modem: the whole text to
// the driver, which sends it byte by byte or a FIFO at a time.
#include "door/io/output.h"

#include <cstring>

#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"

namespace {

// The digit of the ANSI colour number of PC colour c (0-7).
constexpr char ansiDigit(int c) { return static_cast<char>('0' + pcAnsiColourSwap[c]); }

bool remoteSession() { return doorSession.baudRate != 0; }

// The longest colour sequence: ESC [ 0 ; 5 ; 1 ; 3 n ; 4 n m.
constexpr int colorSequenceMax = 14;

// Writes the sequence that sets PC attribute attr (ESC [ 0, blink, bold, foreground,
// background, m) at out; returns its end.
constexpr char* putColorSequence(char* out, uint8_t attr) {
    *out++ = '\x1b';
    *out++ = '[';
    *out++ = '0';
    if (attr & 0x80) {
        *out++ = ';';
        *out++ = '5';
    }
    if (attr & 0x08) {
        *out++ = ';';
        *out++ = '1';
    }
    *out++ = ';';
    *out++ = '3';
    *out++ = ansiDigit(attr & 7);
    *out++ = ';';
    *out++ = '4';
    *out++ = ansiDigit((attr >> 4) & 7);
    *out++ = 'm';
    return out;
}

// The colour sequence of every attribute, each in sixteen bytes: a line's end copies its
// colour in one step.
struct ColorSequences {
    char chars[256][16];
    uint8_t length[256];
    constexpr ColorSequences() : chars(), length() {
        for (int attr = 0; attr < 256; ++attr)
            length[attr] =
                static_cast<uint8_t>(putColorSequence(chars[attr], static_cast<uint8_t>(attr)) - chars[attr]);
    }
};
constexpr ColorSequences colorSequences;

// Grey on black, as a line ends.
constexpr Text greySequence = {10, {'\x1b', '[', '0', ';', '3', '7', ';', '4', '0', 'm'}};

}  // namespace

void doorWrite(const Text& text) {
    localAnsiWrite(text);
    if (remoteSession()) remoteWrite(text);
}

void doorWrite(std::string_view text) { doorWrite(textOf(text)); }

void doorWriteLn(const Text& text) {
    // The local screen gets the text and the line end first, the caller then the same bytes
    // in one run: the text, grey on black, CR LF, the colour of before.
    localAnsiWrite(text);
    // Read after the text, so a colour set inside it is the one that comes back.
    uint8_t color = consoleTextAttr();
    bool ansi = doorSession.ansiEnabled;
    bool inSequence = localAnsiInSequence();  // the line end continues it
    if (!inSequence) {
        // The same as the emulator makes of it: grey on black, the line end, the colour.
        if (ansi) consoleSetTextAttr(pcLightGrey + 16 * pcBlack);  // localSetColor
        consoleWriteLineEnd();
        if (ansi) consoleSetTextAttr(color);
        if (!remoteSession()) return;
    }
    uint8_t run[textCapacity + colorSequenceMax + 2 + sizeof colorSequences.chars[0]];
    char* lineEnd = reinterpret_cast<char*>(run) + text.length;
    char* end = lineEnd;
    if (ansi) {
        std::memcpy(end, greySequence.chars, greySequence.length);
        end += greySequence.length;
    }
    *end++ = '\r';
    *end++ = '\n';
    if (ansi) {
        std::memcpy(end, colorSequences.chars[color], sizeof colorSequences.chars[color]);  // room for all sixteen
        end += colorSequences.length[color];
    }
    if (inSequence) localAnsiWriteChars(lineEnd, static_cast<int>(end - lineEnd));
    if (!remoteSession()) return;
    std::memcpy(run, text.chars, text.length);
    serialSendBlock(run, static_cast<int>(end - reinterpret_cast<char*>(run)));
}

void doorWriteLn(std::string_view text) { doorWriteLn(textOf(text)); }

void doorWriteNumber(int16_t number) { doorWrite(textOfNumber(number)); }

void doorSetColor(int16_t foreground, int16_t background) {
    if (!doorSession.ansiEnabled) return;
    Text sequence = ansiColorSequence(static_cast<int16_t>(foreground + 16 * background));
    localAnsiWrite(sequence);  // localSetColor
    if (remoteSession()) remoteWrite(sequence);
}

void localSetColor(int16_t foreground, int16_t background) {
    localAnsiWrite(ansiColorSequence(static_cast<int16_t>(foreground + 16 * background)));
}

Text ansiColorSequence(int16_t attribute) {
    auto attr = static_cast<uint8_t>(attribute);
    Text seq;
    seq.length = colorSequences.length[attr];
    std::memcpy(seq.chars, colorSequences.chars[attr], seq.length);
    return seq;
}

void remoteWrite(const Text& text) { serialSendBlock(reinterpret_cast<const uint8_t*>(text.chars), text.length); }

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

bool doorEchoShows(uint8_t ch) {
    switch (ch) {
    case 0:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 27:
        return false;
    default:
        return true;
    }
}

void doorWriteEcho(uint8_t ch) {
    if (!doorEchoShows(ch)) return;
    char c = static_cast<char>(ch);
    doorWrite(std::string_view(&c, 1));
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
