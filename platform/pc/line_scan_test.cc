/*
 * Checks the DOS line scan against hand-written cases and against a plain second implementation of
 * its rule. The scans read from one global text through a fill function that limits each read, so
 * line ends and long lines fall across buffer and read edges. That text, its position and the read
 * limit are shared, so each scan sets all three first, and two scans cannot overlap. The search
 * for a stop byte is also tested alone.
 */
#include "platform/pc/line_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The text a scan reads, handed out at most `chunk` bytes a read (a pipe gives little at once).
std::string source;
size_t sourceAt = 0;
size_t chunk = 0;

// Three limits apply: the room offered, the read limit and what is left. With 64 bytes of room, a
// limit of 7 and a text of 10 bytes, the reads give 7, 3 and then 0, which tells the scan that the
// source has ended. Since got never exceeds what is left, the subtraction cannot wrap.
int16_t fillFromSource(LineScan&, char* into, size_t count, size_t& got) {
    got = std::min({count, chunk, source.size() - sourceAt});
    std::memcpy(into, source.data() + sourceAt, got);
    sourceAt += got;
    return 0;
}

struct Line {
    std::string text, end;
    // Compares the line end as well as the text, so a line reported with CR instead of CR LF fails
    // the vector comparisons.
    bool operator==(const Line&) const = default;
};

// What lineScanNext gives, a long line's pieces joined; the Ctrl-Z's offset and what follows it.
struct Scanned {
    std::vector<Line> lines;
    int64_t ctrlZAt = -1;
    std::string rest;
};

Scanned scanAll(const std::string& text, size_t capacity, size_t readSize) {
    source = text;
    sourceAt = 0;
    chunk = readSize;
    std::vector<char> block(capacity);
    LineScan scan;
    lineScanStart(scan, block.data(), capacity, fillFromSource);
    Scanned out;
    ScannedLine line;
    int16_t err = 0;
    while (lineScanNext(scan, line, err)) {
        // Only a line's first piece adds an entry; later pieces extend it. The line number must
        // therefore stay put during a long line, which the check below compares with the entry
        // count.
        if (line.first) out.lines.push_back({});
        EXPECT_LE(line.text.size(), capacity);
        // Copied, because the view is valid only until the next call.
        out.lines.back().text += std::string(line.text);
        out.lines.back().end = std::string(line.lineEnd);
        EXPECT_EQ(scan.lineNumber, static_cast<int64_t>(out.lines.size()));
    }
    // lineScanNext returns false for a read error too; only err tells that from the end of the
    // text.
    EXPECT_EQ(err, 0);
    out.ctrlZAt = scan.ctrlZAt;
    std::string_view rest;
    while (lineScanRest(scan, rest, err)) out.rest += std::string(rest);
    return out;
}

// The rule itself, written plainly: CR, CR LF or LF end a line; the first Ctrl-Z ends the text.
Scanned reference(const std::string& text) {
    Scanned out;
    size_t mark = text.find('\x1a');
    std::string visible = text.substr(0, mark);
    // The rest keeps the Ctrl-Z itself: for "a", CR, LF, "b", Ctrl-Z, "c" the mark is 4, the
    // visible text has 4 bytes and the rest starts at the Ctrl-Z.
    if (mark != std::string::npos) out.ctrlZAt = static_cast<int64_t>(mark), out.rest = text.substr(mark);
    size_t at = 0;
    while (at < visible.size()) {
        size_t stop = visible.find_first_of("\r\n", at);
        if (stop == std::string::npos) {
            out.lines.push_back({visible.substr(at), ""});
            break;
        }
        // For a CR in last place, compare sees just that one byte, finds it unequal to CR LF, and
        // the length is 1.
        size_t endLength = visible.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
        out.lines.push_back({visible.substr(at, stop - at), visible.substr(stop, endLength)});
        at = stop + endLength;
    }
    return out;
}

TEST(LineScan, LinesByTheRunTimesRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Line> lines;
        int64_t ctrlZAt;
    };
    // Some literals are split after \x1a because a hex escape would swallow a following a or c as
    // another digit.
    const Case cases[] = {
        {"every line end", "a\r\nb\rc\nd", {{"a", "\r\n"}, {"b", "\r"}, {"c", "\n"}, {"d", ""}}, -1},
        {"LF CR is two ends", "a\n\rb", {{"a", "\n"}, {"", "\r"}, {"b", ""}}, -1},
        {"empty lines", "\r\n\r\n", {{"", "\r\n"}, {"", "\r\n"}}, -1},
        {"a CR last", "a\r", {{"a", "\r"}}, -1},
        {"nothing", "", {}, -1},
        {"a Ctrl-Z ends the text",
         "a\r\nb\x1a"
         "c\r\n",
         {{"a", "\r\n"}, {"b", ""}},
         4},
        {"a Ctrl-Z first",
         "\x1a"
         "a\r\n",
         {},
         0},
        {"a Ctrl-Z after a line end", "a\r\n\x1a", {{"a", "\r\n"}}, 3},
        {"other controls are text", "a\tb\x01\x7f\r\n", {{"a\tb\x01\x7f", "\r\n"}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t capacity : {2u, 3u, 5u, 64u}) {
            // Reads of 1 byte deliver CR and LF separately, yet the pair must still come out as
            // one line end.
            for (size_t readSize : {1u, 2u, 7u, 4096u}) {
                SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", reads of " << readSize);
                Scanned got = scanAll(c.text, capacity, readSize);
                EXPECT_EQ(got.lines, c.lines);
                EXPECT_EQ(got.ctrlZAt, c.ctrlZAt);
                // The sign is tested before the cast: -1 as size_t would make substr throw.
                EXPECT_EQ(got.rest, c.ctrlZAt < 0 ? "" : c.text.substr(static_cast<size_t>(c.ctrlZAt)));
            }
        }
    }
}

// Any text, any block and read size: the same lines as the rule gives, and the same count.
TEST(LineScan, AnyBlockSizeGivesTheRulesLinesAndCount) {
    // The fixed seed repeats the same texts in each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(7);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\x1a', ' '};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        size_t length = random() % 200;
        for (size_t i = 0; i < length; ++i) text += alphabet[random() % (round % 3 == 0 ? 6 : 5)];
        size_t capacity = 2 + random() % 40;
        size_t readSize = 1 + random() % 50;
        SCOPED_TRACE(testing::Message() << "round " << round);
        Scanned want = reference(text);
        Scanned got = scanAll(text, capacity, readSize);
        EXPECT_EQ(got.lines, want.lines);
        EXPECT_EQ(got.ctrlZAt, want.ctrlZAt);
        EXPECT_EQ(got.rest, want.rest);

        // scanAll has used up the source, so it is rewound for the count.
        source = text;
        sourceAt = 0;
        chunk = readSize;
        std::vector<char> block(capacity);
        LineScan scan;
        lineScanStart(scan, block.data(), capacity, fillFromSource);
        // Starts at a value no count can have, so a result left unset fails.
        int64_t lines = -1;
        int16_t err = 0;
        ASSERT_TRUE(lineScanCount(scan, lines, err));
        EXPECT_EQ(lines, static_cast<int64_t>(want.lines.size()));
        EXPECT_EQ(scan.ctrlZAt, want.ctrlZAt);
    }
}

TEST(LineScan, StopIsTheFirstLineEndOrCtrlZ) {
    std::string text(100, 'x');
    for (size_t at : {0u, 1u, 15u, 16u, 17u, 63u, 99u}) {
        for (char stop : {'\r', '\n', '\x1a'}) {
            std::string t = text;
            t[at] = stop;
            t[99] = '\n';  // a later stop does not count
            EXPECT_EQ(dosLineStop(t.data(), t.size()), at) << at;
        }
    }
    // Without a stop byte the answer is the count itself, one past the last byte, so a caller must
    // compare before reading there.
    EXPECT_EQ(dosLineStop(text.data(), text.size()), text.size());
    EXPECT_EQ(dosLineStop(text.data(), 0), 0u);
}

}  // namespace
