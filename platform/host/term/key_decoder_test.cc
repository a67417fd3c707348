/*
 * Runs keys through the decoder with no terminal behind it, comparing tables of input with the
 * BIOS keys expected. The ch and kc helpers build the two forms in which ncurses delivers a key, a
 * character and a key code. Each decode call feeds them to a decoder of its own and then flushes
 * it, so no pending Esc carries over from one case to the next.
 */
#include "platform/host/term/key_decoder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

struct Fed {
    bool keyCode;
    uint32_t code;
};

// The closing flush stands for the terminal going quiet, which is what settles an Esc or Esc O at
// the end of the input.
std::vector<uint16_t> decode(std::initializer_list<Fed> input, bool* ctrlBreak = nullptr) {
    KeyDecoder decoder;
    std::vector<uint16_t> keys;
    uint16_t out[2];
    // One flag serves the whole input, so a feed may set it but must not clear it: after 'a',
    // Ctrl-C, 'b' it still has to be true.
    bool brk = false;
    for (const Fed& f : input) {
        int n = keyDecoderFeed(decoder, f.keyCode, f.code, out, brk);
        keys.insert(keys.end(), out, out + n);
    }
    int n = keyDecoderFlush(decoder, out);
    keys.insert(keys.end(), out, out + n);
    if (ctrlBreak) *ctrlBreak = brk;
    return keys;
}

Fed ch(uint32_t c) { return {false, c}; }
Fed kc(int code) { return {true, static_cast<uint32_t>(code)}; }

TEST(KeyDecoderTest, TerminalKeysBecomeBiosKeys) {
    struct Case {
        const char* name;
        std::initializer_list<Fed> input;
        std::vector<uint16_t> keys;
    };
    // A plain key is its character in the low byte; a key without one has its scan code in the
    // high byte, so F1 is 0x3B00 and Alt+D 0x2000.
    const Case cases[] = {
        {"letters", {ch('a'), ch('Z')}, {'a', 'Z'}},
        {"Enter and Backspace", {ch(13), ch(127), ch(8), kc(KEY_BACKSPACE), kc(KEY_ENTER)}, {13, 8, 8, 8, 13}},
        {"function keys",
         {kc(KEY_F(1)), kc(KEY_F(6)), kc(KEY_F(10)), kc(KEY_F(11)), kc(KEY_F(12))},
         {0x3B00, 0x4000, 0x4400, 0x8500, 0x8600}},
        {"cursor keys",
         {kc(KEY_HOME), kc(KEY_UP), kc(KEY_PPAGE), kc(KEY_LEFT), kc(KEY_RIGHT), kc(KEY_END), kc(KEY_DOWN),
          kc(KEY_NPAGE), kc(KEY_IC), kc(KEY_DC)},
         {0x4700, 0x4800, 0x4900, 0x4B00, 0x4D00, 0x4F00, 0x5000, 0x5100, 0x5200, 0x5300}},
        {"keypad and VT220 keys",
         {kc(KEY_A1), kc(KEY_C3), kc(KEY_FIND), kc(KEY_SELECT)},
         {0x4700, 0x5100, 0x4700, 0x4F00}},
        {"Alt+letters", {ch(27), ch('d'), ch(27), ch('Q'), ch(27), ch('m')}, {0x2000, 0x1000, 0x3200}},
        {"Esc alone", {ch(27)}, {27}},
        {"Esc before a digit", {ch(27), ch('5')}, {27, '5'}},
        {"Esc before Esc", {ch(27), ch(27), ch('x')}, {27, 0x2D00}},
        {"Esc before a function key", {ch(27), kc(KEY_F(9))}, {27, 0x4300}},
        {"an unknown sequence is dropped", {ch(27), ch('['), ch('1'), ch(';'), ch('5'), ch('A'), ch('k')}, {'k'}},
        {"an unknown SS3 key is dropped", {ch(27), ch('O'), ch('x'), ch('k')}, {'k'}},
        {"Esc O alone is Alt+O", {ch(27), ch('O')}, {0x1800}},
        {"typed UTF-8 in the code page", {ch(0xE9), ch(0xA3)}, {0x82, 0x9C}},
        {"characters outside the code page are dropped", {ch(0x20AC), ch(0x263A), ch('x')}, {'x'}},
        {"keys nobody maps are dropped", {kc(KEY_MOUSE), kc(KEY_F(13))}, {}},
        {"Ctrl-@", {ch(0)}, {0x0300}},
    };
    for (const Case& c : cases) {
        bool brk = true;
        EXPECT_EQ(decode(c.input, &brk), c.keys) << c.name;
        EXPECT_FALSE(brk) << c.name;
    }
}

TEST(KeyDecoderTest, CtrlCIsABreakNotAKey) {
    bool brk = false;
    EXPECT_EQ(decode({ch('a'), ch(3), ch('b')}, &brk), (std::vector<uint16_t>{'a', 'b'}));
    EXPECT_TRUE(brk);
    brk = false;
    // A break must not swallow the Esc pending before it.
    EXPECT_EQ(decode({ch(27), ch(3)}, &brk), (std::vector<uint16_t>{27}));
    EXPECT_TRUE(brk);
}

}  // namespace
