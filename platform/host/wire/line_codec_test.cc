/*
 * Checks the line codec's state machines against tables of literal bytes, then checks the run form
 * against the byte-by-byte form. Three helpers push a whole string through one converter a byte at
 * a time, with a single state per string, so what one byte leaves behind reaches the next. The
 * tests compare the collected output with the expected bytes, and the last one takes a helper's
 * output as its reference.
 */
#include "platform/host/wire/line_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string folded(const std::string& typed) {
    EnterFold state;
    std::string out;
    for (char c : typed) {
        int byte = enterFold(state, static_cast<uint8_t>(c));
        // Zero has to pass here: a NUL that does not follow a CR comes back as 0 and is kept,
        // while -1 marks a byte the Enter before it has used up.
        if (byte >= 0) out += static_cast<char>(byte);
    }
    return out;
}

std::string toUtf8(const std::string& door) {
    Utf8Output state;
    std::string out;
    for (char c : door) {
        uint8_t bytes[utf8MaxPerByte];
        int n = utf8FromCp437(state, static_cast<uint8_t>(c), bytes);
        out.append(reinterpret_cast<char*>(bytes), n);
    }
    return out;
}

// A sequence still unfinished when the string ends adds nothing: the "?" for one cut short comes
// out only with the byte that breaks it off.
std::string fromUtf8(const std::string& typed) {
    Utf8Input state;
    std::string out;
    for (char c : typed) {
        // Two bytes are needed when one call both ends a broken sequence and passes its own byte:
        // after C3, "A" writes "?" and then "A".
        uint8_t bytes[2];
        int n = cp437FromUtf8(state, static_cast<uint8_t>(c), bytes);
        out.append(reinterpret_cast<char*>(bytes), n);
    }
    return out;
}

// In CR CR LF the second CR clears the mark left by the first and sets it again, so only the LF is
// dropped. A lone LF becomes CR without setting the mark, which is why LF LF stays two Enters.
TEST(LineCodecTest, EveryFormOfEnterIsOneCr) {
    struct Case {
        std::string typed;
        std::string door;
    } cases[] = {
        {"a\rb", "a\rb"},
        {"a\r\nb", "a\rb"},
        {std::string("a\r\0b", 4), "a\rb"},
        {"a\nb", "a\rb"},
        {"\r\r\n", "\r\r"},  // two Enters
        {"\n\n", "\r\r"},
        {"\n\r\n", "\r\r"},
        {std::string("\0\0", 2), std::string("\0\0", 2)},  // a NUL not after CR is a key
        {"\r\x13\n", "\r\x13\r"},                          // only right after the CR
    };
    for (const Case& c : cases) EXPECT_EQ(folded(c.typed), c.door) << testing::PrintToString(c.typed);
}

// Strings holding a NUL are given their length, or they would end at it. The literal is split
// before "c" because a hex escape takes every hex digit that follows.
TEST(LineCodecTest, ThePcsCharactersGoAsUtf8AndTheDoorsControlsStayControls) {
    struct Case {
        const char* name;
        std::string door;
        std::string caller;
    } cases[] = {
        {"ASCII as it is", "Hello, 42!", "Hello, 42!"},
        {"the guide arrows and other pictures below 32", "\x19\x18\x01\x7f",
         "\xe2\x86\x93\xe2\x86\x91\xe2\x98\xba\xe2\x8c\x82"},
        {"accents, boxes and shades", "\x82\xc9\xb0\xdb", "\xc3\xa9\xe2\x95\x94\xe2\x96\x91\xe2\x96\x88"},
        {"255 is a no-break space", "\xff", "\xc2\xa0"},
        {"the controls the door uses", std::string("\0\x07\x08\x09\x0a\x0c\x0d", 7),
         std::string("\0\x07\x08\x09\x0a\x0c\x0d", 7)},
        {"colour, clear and cursor sequences", "\x1b[0;1;33;40m\x1b[2J\x1b[5;10H\x1b[K",
         "\x1b[0;1;33;40m\x1b[2J\x1b[5;10H\x1b[K"},
        {"text right after a sequence", "\x1b[0mA\x19", "\x1b[0mA\xe2\x86\x93"},
        {"a two-byte escape",
         "\x1b"
         "c\x19",
         "\x1b"
         "c\xe2\x86\x93"},
        {"a sequence broken off by a PC character", "\x1b[1\x82", "\x1b[1\xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(toUtf8(c.door), c.caller) << c.name;
}

// The count of question marks shows where a sequence is judged. C0 and C1 can't lead, so they and
// the byte after each give one apiece, but E0 80 AF is collected whole, comes to 2F, below the
// least value 800, and gives a single one.
TEST(LineCodecTest, TheCallersUtf8ArrivesAsThePcsCharactersOrAQuestionMark) {
    struct Case {
        const char* name;
        std::string caller;
        std::string door;
    } cases[] = {
        {"ASCII and controls as they are", "Ab \r\x1b[A\x7f", "Ab \r\x1b[A\x7f"},
        {"two and three bytes", "Caf\xc3\xa9 \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93", "Caf\x82 \xb0\xb1\xb2"},
        {"no-break space", "\xc2\xa0", "\xff"},
        {"no CP437 form", "\xe2\x82\xac\xf0\x9f\x98\x80", "??"},
        {"a picture below 32 is not typed as a control", "\xe2\x86\x93", "?"},
        {"stray continuation bytes", "\x80\xbf", "??"},
        {"a sequence cut short by ASCII",
         "\xc3"
         "A\xe2\x96"
         "B",
         "?A?B"},
        {"a sequence cut short by another", "\xc3\xc3\xa9", "?\x82"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf\xc1\xbf", "?????"},
        {"a surrogate", "\xed\xa0\x80", "?"},
        {"beyond U+10FFFF and bytes UTF-8 never uses", "\xf4\x90\x80\x80\xf5\xfe\xff", "????"},
    };
    for (const Case& c : cases) EXPECT_EQ(fromUtf8(c.caller), c.door) << c.name;
}

// Starts at 128 because the pictures below 32 don't make the round trip: 0x19 goes out as an
// arrow, which comes back as "?".
TEST(LineCodecTest, EveryPcCharacterAboveAsciiComesBackAsItself) {
    for (int c = 128; c < 256; ++c)
        EXPECT_EQ(fromUtf8(toUtf8(std::string(1, static_cast<char>(c)))), std::string(1, static_cast<char>(c))) << c;
}

TEST(LineCodecTest, TheCursorReportIsFoundAmongOtherBytes) {
    struct Case {
        std::string bytes;
        bool found;
        int start, length, column;
    } cases[] = {
        {"\x1b[12;2R", true, 0, 7, 2},      {"ab\x1b[1;80Rcd", true, 2, 7, 80},
        {"\x1b[A\x1b[3;3R", true, 3, 6, 3},  // a cursor key first
        {"\x1b[12;2", false, 0, 0, 0},      {"\x1b[;2R", false, 0, 0, 0},
        {"\x1b[12;R", false, 0, 0, 0},      {"12;2R", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int start = -1, length = -1, column = -1;
        bool found = findCursorReport(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                      static_cast<int>(c.bytes.size()), start, length, column);
        EXPECT_EQ(found, c.found) << testing::PrintToString(c.bytes);
        // Without a report the three results keep their -1, so the zeros in the table's rows are
        // not compared.
        if (!found || !c.found) continue;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(column, c.column);
    }
}

}  // namespace

// The run form is the byte-by-byte form, wherever the runs are cut: inside a sequence, inside
// a stretch of ASCII longer than sixteen bytes, next to DEL and the PC's pictures.
TEST(LineCodecTest, RunsGoAsTheirBytesGoOneByOne) {
    std::string door =
        "Board number 12  \xb3 \xff done, a line longer than sixteen\x1b[0;1;33;40m"
        "\x1b[2J text\x7f\x19\x1b"
        "c\x1b[1\x82 end\r\n";
    // The fixed seed gives the same text on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Each round appends up to 40 bytes from a random place in the text so far, which can start or
    // stop inside a sequence and so makes new joins.
    for (int round = 0; round < 8; ++round) door += door.substr(random() % door.size(), 40);
    // 15, 16 and 17 lie around the sixteen-byte step, 1 gives each byte its own call, and 1000
    // exceeds the whole text, which goes in one call.
    for (int cut : {1, 5, 15, 16, 17, 40, 1000}) {
        // Declared outside the loop over the pieces, so a sequence split between two calls goes on
        // where it stopped.
        Utf8Output state;
        std::string out;
        for (size_t at = 0; at < door.size(); at += static_cast<size_t>(cut)) {
            std::string run = door.substr(at, static_cast<size_t>(cut));
            // Sized for the worst case, since the run form doesn't check its room: 16 bytes in get
            // 48 out.
            std::vector<uint8_t> bytes(run.size() * utf8MaxPerByte);
            int n = utf8FromCp437Run(state, reinterpret_cast<const uint8_t*>(run.data()), static_cast<int>(run.size()),
                                     bytes.data());
            out.append(reinterpret_cast<char*>(bytes.data()), static_cast<size_t>(n));
        }
        EXPECT_EQ(out, toUtf8(door)) << "runs of " << cut;
    }
}
