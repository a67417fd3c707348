// The local keyboard: the keys ncurses delivers turned into BIOS keystrokes, one switch per
// key with the state of an escape sequence in between.
#include "platform/host/term/key_decoder.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "platform/pc/code_page.h"

// Scan codes of the letter keys, as the BIOS gives them with Alt held.
static uint8_t altScanCode(uint32_t c) {
    static const uint8_t scanOfLetter[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
    };
    if (c >= 'a' && c <= 'z') return scanOfLetter[c - 'a'];
    if (c >= 'A' && c <= 'Z') return scanOfLetter[c - 'A'];
    return 0;
}

static uint16_t extended(uint8_t scanCode) { return static_cast<uint16_t>(scanCode << 8); }

// A key code of the terminal (function and cursor keys) as a BIOS extended key; 0: none.
static uint16_t biosKeyOfKeyCode(uint32_t code) {
    if (code >= static_cast<uint32_t>(KEY_F(1)) && code <= static_cast<uint32_t>(KEY_F(10)))
        return extended(static_cast<uint8_t>(0x3B + (code - KEY_F(1))));
    switch (code) {
    case KEY_F(11):
        return extended(0x85);
    case KEY_F(12):
        return extended(0x86);
    case KEY_HOME:
    case KEY_FIND:  // the VT220 keypad's Find and Select stand where Home and End are
    case KEY_A1:
        return extended(0x47);
    case KEY_UP:
        return extended(0x48);
    case KEY_PPAGE:
    case KEY_A3:
        return extended(0x49);
    case KEY_LEFT:
        return extended(0x4B);
    case KEY_RIGHT:
        return extended(0x4D);
    case KEY_END:
    case KEY_SELECT:
    case KEY_C1:
        return extended(0x4F);
    case KEY_DOWN:
        return extended(0x50);
    case KEY_NPAGE:
    case KEY_C3:
        return extended(0x51);
    case KEY_IC:
        return extended(0x52);
    case KEY_DC:
        return extended(0x53);
    case KEY_BTAB:
        return extended(0x0F);
    case KEY_BACKSPACE:
        return 8;
    case KEY_ENTER:
        return 13;
    default:
        return 0;
    }
}

// A character the terminal sent as a BIOS key; 0: none.
static uint16_t biosKeyOfCharacter(uint32_t c, bool& ctrlBreak) {
    if (c == 3) {
        ctrlBreak = true;  // the terminal is raw: Ctrl-C arrives as a byte, as Ctrl-Break
        return 0;
    }
    if (c == 0) return extended(0x03);  // Ctrl-@ (Ctrl-Space): the BIOS's 0300h
    if (c == 127) return 8;             // the Backspace key of most terminals
    if (c < 128) return static_cast<uint16_t>(c);
    int pc = cp437FromUnicode(c);
    return pc < 0 ? 0 : static_cast<uint16_t>(pc);
}

int keyDecoderFeed(KeyDecoder& decoder, bool keyCode, uint32_t code, uint16_t out[2], bool& ctrlBreak) {
    using State = KeyDecoder::State;
    int n = 0;
    switch (decoder.state) {
    case State::ground:
        break;
    case State::escape:
        decoder.state = State::ground;
        if (!keyCode && code == '[') {
            decoder.state = State::csi;
            return 0;
        }
        if (!keyCode && code == 'O') {
            decoder.state = State::ss3;
            return 0;
        }
        if (uint8_t alt = keyCode ? 0 : altScanCode(code)) {
            out[0] = extended(alt);
            return 1;
        }
        out[n++] = 27;
        break;
    case State::csi:
        // Parameters and intermediates, then one final byte ends the sequence.
        if (!keyCode && code >= 0x20 && code <= 0x3F) return 0;
        decoder.state = State::ground;
        if (!keyCode && code >= 0x40 && code <= 0x7E) return 0;
        break;
    case State::ss3:
        decoder.state = State::ground;
        if (!keyCode && code >= 0x20 && code <= 0x7E) return 0;
        break;
    }
    if (!keyCode && code == 27) {
        decoder.state = State::escape;
        return n;
    }
    if (keyCode && code == KEY_BREAK) {
        ctrlBreak = true;
        return n;
    }
    uint16_t key = keyCode ? biosKeyOfKeyCode(code) : biosKeyOfCharacter(code, ctrlBreak);
    if (key) out[n++] = key;
    return n;
}

int keyDecoderFlush(KeyDecoder& decoder, uint16_t out[2]) {
    KeyDecoder::State state = decoder.state;
    decoder.state = KeyDecoder::State::ground;
    if (state == KeyDecoder::State::escape) {
        out[0] = 27;
        return 1;
    }
    if (state == KeyDecoder::State::ss3) {
        out[0] = extended(altScanCode('O'));
        return 1;
    }
    return 0;  // an unfinished sequence is dropped
}

void keyDecoderDefineCommonKeys() {
    struct Sequence {
        const char* text;
        int code;
    };
    static const Sequence sequences[] = {
        {"\x1b[A", KEY_UP},      {"\x1bOA", KEY_UP},     {"\x1b[B", KEY_DOWN},    {"\x1bOB", KEY_DOWN},
        {"\x1b[C", KEY_RIGHT},   {"\x1bOC", KEY_RIGHT},  {"\x1b[D", KEY_LEFT},    {"\x1bOD", KEY_LEFT},
        {"\x1b[H", KEY_HOME},    {"\x1bOH", KEY_HOME},   {"\x1b[1~", KEY_HOME},   {"\x1b[7~", KEY_HOME},
        {"\x1b[F", KEY_END},     {"\x1bOF", KEY_END},    {"\x1b[4~", KEY_END},    {"\x1b[8~", KEY_END},
        {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},    {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},
        {"\x1bOP", KEY_F(1)},    {"\x1bOQ", KEY_F(2)},   {"\x1bOR", KEY_F(3)},    {"\x1bOS", KEY_F(4)},
        {"\x1b[11~", KEY_F(1)},  {"\x1b[12~", KEY_F(2)}, {"\x1b[13~", KEY_F(3)},  {"\x1b[14~", KEY_F(4)},
        {"\x1b[[A", KEY_F(1)},   {"\x1b[[B", KEY_F(2)},  {"\x1b[[C", KEY_F(3)},   {"\x1b[[D", KEY_F(4)},
        {"\x1b[[E", KEY_F(5)},   {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)},
        {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)},
        {"\x1b[24~", KEY_F(12)}, {"\x1b[Z", KEY_BTAB},
    };
    for (const Sequence& s : sequences)
        if (key_defined(s.text) == 0) define_key(s.text, s.code);
}
