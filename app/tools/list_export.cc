// Export: the visible list as UTF-8 for other programs, CSV, JSON or a web page. Text leaves
// as UTF-8; every field is escaped for its format, so what a caller typed never changes the
// file's structure. A field's run of characters that need nothing goes out whole.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/board_list.h"
#include "app/tools/command.h"
#include "platform/pc/byte_words.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

enum class Format : uint8_t { csv, json, html };

// The fields of a list line: what its columns hold, without the blanks that fill them.
struct Board {
    std::string_view name, phone, software, baud;
    bool allDay;
};

// A field without the blanks that fill it. Its 32 bytes are looked at at once (the list's
// block has them to spare); a field is at most 32 long.
inline std::string_view trimmed(std::string_view field) {
    if (field.empty()) return field;  // past the line's end: no bytes to look at
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    auto blanks = [&](size_t at) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field.data() + at));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
    };
    uint32_t kept = ~(blanks(0) | blanks(16) << 16);
    if (field.size() < 32) kept &= (1u << field.size()) - 1;
    return field.substr(0, kept == 0 ? 0 : 32 - static_cast<size_t>(__builtin_clz(kept)));
#else
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return field;
#endif
}

Board boardOf(std::string_view line) {
    std::string_view hours = boardColumnOf(line, boardHoursColumn);
    return {trimmed(boardColumnOf(line, boardNameColumn)), trimmed(boardColumnOf(line, boardPhoneColumn)),
            trimmed(boardColumnOf(line, boardSoftwareColumn)), trimmed(boardColumnOf(line, boardBaudColumn)),
            hours == "Y"};
}

// What a character of the PC becomes in the format: itself (empty), or its escape; bytes
// above 127 and control characters become the UTF-8 of what the PC shows for them.
constexpr std::string_view escapeOf(uint8_t c, Format format) {
    switch (format) {
    case Format::csv:
        if (c == '"') return "\"\"";
        break;
    case Format::json:
        if (c == '"') return "\\\"";
        if (c == '\\') return "\\\\";
        break;
    case Format::html:
        if (c == '&') return "&amp;";
        if (c == '<') return "&lt;";
        if (c == '>') return "&gt;";
        if (c == '"') return "&quot;";
        if (c == '\'') return "&#39;";
        break;
    }
    return {};
}

struct PlainTable {
    bool plain[3][256];
};
constexpr PlainTable makePlain() {
    PlainTable t{};
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 256; ++c)
            t.plain[f][c] = c >= 32 && c < 127 && escapeOf(static_cast<uint8_t>(c), static_cast<Format>(f)).empty();
    return t;
}
constexpr PlainTable plainTable = makePlain();

// Non-zero when a byte of the eight at `at` is not plain in the format (or, with comma, is a
// comma, which CSV quotes a field for).
inline uint64_t wordStops(const char* at, Format format, bool comma) {
    uint64_t word = byteWord(at);
    uint64_t stop = bytesBelow(word, 32) | bytesHigh(word) | bytesEqual(word, 127) | bytesEqual(word, '"');
    if (comma) stop |= bytesEqual(word, ',');
    if (format == Format::json) stop |= bytesEqual(word, '\\');
    if (format == Format::html)
        stop |= bytesEqual(word, '&') | bytesEqual(word, '<') | bytesEqual(word, '>') | bytesEqual(word, '\'');
    return stop;
}

// The first byte of text that is not plain in the format, eight at a time where it can.
size_t plainPrefix(std::string_view text, Format format) {
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8)
        if (wordStops(text.data() + i, format, false) != 0) break;
    const bool* plain = plainTable.plain[static_cast<int>(format)];
    while (i < text.size() && plain[static_cast<uint8_t>(text[i])]) ++i;
    return i;
}

// Whether every byte of a line is plain in the format (and, for CSV, no comma): then each of
// its fields goes out as it stands. Eight bytes at a time, the last eight overlapping.
bool linePlain(std::string_view line, Format format) {
#if defined(__SSE2__)
    if (line.size() >= 16) {
        const __m128i low = _mm_set1_epi8(32);
        auto stops = [&](const char* at) {
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            // below 32, or 128 and above (negative as signed bytes), or DEL and the specials
            __m128i stop = _mm_or_si128(_mm_cmplt_epi8(b, low), _mm_cmpeq_epi8(b, _mm_set1_epi8(127)));
            stop = _mm_or_si128(stop, _mm_cmpeq_epi8(b, _mm_set1_epi8('"')));
            if (format == Format::csv) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(b, _mm_set1_epi8(',')));
            if (format == Format::json) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(b, _mm_set1_epi8('\\')));
            if (format == Format::html) {
                for (char c : {'&', '<', '>', '\''}) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(b, _mm_set1_epi8(c)));
            }
            return _mm_movemask_epi8(stop);
        };
        int stop = stops(line.data() + line.size() - 16);
        for (size_t i = 0; i + 16 <= line.size(); i += 16) stop |= stops(line.data() + i);
        return stop == 0;
    }
#endif
    if (line.size() < 8) return plainPrefix(line, format) == line.size() && line.find(',') == std::string_view::npos;
    const bool comma = format == Format::csv;
    uint64_t stop = wordStops(line.data() + line.size() - 8, format, comma);
    for (size_t i = 0; i + 8 <= line.size(); i += 8) stop |= wordStops(line.data() + i, format, comma);
    return stop == 0;
}

// A field of a plain line: as it stands (CSV quotes one that starts with a blank). A field
// is at most 32 bytes, and so many are copied whatever its length: the list's block and the
// output's room have that much to spare.
char* plainFieldInto(char* out, std::string_view pc, Format format) {
    bool quote = format == Format::csv && !pc.empty() && pc.front() == ' ';
    if (quote) *out++ = '"';
    constexpr size_t widest = boardNameColumn.width;
    static_assert(boardBaudColumn.first + widest <= listBlockSlack);
    if (!pc.empty()) std::memcpy(out, pc.data(), widest);
    out += pc.size();
    if (quote) *out++ = '"';
    return out;
}

// One field into out, escaped for the format (at most 6 bytes a character); the end.
char* escapedFieldInto(char* out, std::string_view pc, Format format) {
    bool quote = false;
    if (format == Format::csv) {
        for (char c : pc) quote = quote || c == ',' || c == '"';
        quote = quote || (!pc.empty() && (pc.front() == ' ' || pc.back() == ' '));
        if (quote) *out++ = '"';
    }
    while (!pc.empty()) {
        size_t run = plainPrefix(pc, format);
        std::memcpy(out, pc.data(), run);
        out += run;
        pc.remove_prefix(run);
        if (pc.empty()) break;
        std::string_view escaped = escapeOf(static_cast<uint8_t>(pc.front()), format);
        if (escaped.empty()) {
            out = commandPcInto(out, pc.substr(0, 1));  // as UTF-8: control characters as their pictures
        } else {
            std::memcpy(out, escaped.data(), escaped.size());
            out += escaped.size();
        }
        pc.remove_prefix(1);
    }
    if (quote) *out++ = '"';
    return out;
}

template <size_t n>
char* textInto(char* out, const char (&text)[n]) {
    std::memcpy(out, text, n - 1);
    return out + n - 1;
}

// A board's record in the format; the longest is far below this.
constexpr size_t recordRoom = 2048;

template <bool plain>
char* boardInto(char* out, const Board& b, Format format, bool first) {
    auto fieldInto = [format](char* to, std::string_view pc, Format) {
        return plain ? plainFieldInto(to, pc, format) : escapedFieldInto(to, pc, format);
    };
    switch (format) {
    case Format::csv:
        out = fieldInto(out, b.name, format);
        *out++ = ',';
        out = fieldInto(out, b.phone, format);
        *out++ = ',';
        out = fieldInto(out, b.software, format);
        *out++ = ',';
        out = fieldInto(out, b.baud, format);
        out = b.allDay ? textInto(out, ",Y\r\n") : textInto(out, ",N\r\n");
        break;
    case Format::json:
        out = first ? textInto(out, "  {\"name\": \"") : textInto(out, ",\n  {\"name\": \"");
        out = fieldInto(out, b.name, format);
        out = textInto(out, "\", \"phone\": \"");
        out = fieldInto(out, b.phone, format);
        out = textInto(out, "\", \"software\": \"");
        out = fieldInto(out, b.software, format);
        out = textInto(out, "\", \"baud\": \"");
        out = fieldInto(out, b.baud, format);
        out = b.allDay ? textInto(out, "\", \"open24h\": true}") : textInto(out, "\", \"open24h\": false}");
        break;
    case Format::html:
        out = textInto(out, "<tr><td>");
        out = fieldInto(out, b.name, format);
        out = textInto(out, "</td><td>");
        out = fieldInto(out, b.phone, format);
        out = textInto(out, "</td><td>");
        out = fieldInto(out, b.software, format);
        out = textInto(out, "</td><td>");
        out = fieldInto(out, b.baud, format);
        out = b.allDay ? textInto(out, "</td><td>Y</td></tr>\n") : textInto(out, "</td><td>N</td></tr>\n");
        break;
    }
    return out;
}

void putBoard(std::string_view line, Format format, bool first) {
    Board board = boardOf(line);
    char* out = commandRoom(recordRoom);
    if (linePlain(line, format))
        out = boardInto<true>(out, board, format, first);
    else
        out = boardInto<false>(out, board, format, first);
    commandCommit(out);
}

// The page around the table: the listing's title and column heading; a short stylesheet of
// its own, which a sysop may replace, and nothing that needs it or a script to be read.
constexpr std::string_view htmlHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Try These Other Fine Bulletin Boards</title>\n"
    "<style>\n"
    "body { font-family: sans-serif; margin: 1em 2em; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #888; padding: 0.2em 0.6em; text-align: left; }\n"
    "th { background: #eee; }\n"
    "td:nth-child(2), td:nth-child(4) { white-space: nowrap; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Try These Other Fine Bulletin Boards:</h1>\n"
    "<table>\n"
    "<thead>\n"
    "<tr><th>BBS Name</th><th>Phone Number</th><th>BBS Type</th><th>Max Baud</th><th>24hr</th></tr>\n"
    "</thead>\n"
    "<tbody>\n";
constexpr std::string_view htmlTail = "</tbody>\n</table>\n</body>\n</html>\n";

}  // namespace

void exportCommand(std::string_view formatName, const Text* file) {
    Format format = Format::csv;
    if (formatName == "json")
        format = Format::json;
    else if (formatName == "html")
        format = Format::html;
    else if (formatName != "csv")
        commandRefuse("--format takes csv, json or html (see kezboard --help)");
    TextFile list;
    bool present = commandLockList(list, false, textOpenRead, true);
    // Written over the list it reads, an export would put its file in the boards' place.
    bool same = false;
    if (present && file) requireIo(dosHandleNamesPath(list.handle, *file, same));
    if (same) commandRefuse("-o names the board list itself; nothing written");
    // The list is read from its first block before the output's new file is made: a list
    // that cannot be read leaves nothing behind.
    LineScan scan;
    ScannedLine line;
    bool more = false;
    if (present) {
        commandScanList(scan, list);
        more = commandNextLine(scan, line);
    }
    commandOutputOpen(file, OutputText::utf8);
    if (format == Format::csv) commandPut("name,phone,software,baud,open24h\r\n");
    if (format == Format::json) commandPut("[\n");
    if (format == Format::html) commandPut(htmlHead);
    int64_t count = 0;
    for (; more; more = commandNextLine(scan, line)) {
        putBoard(line.text.substr(0, textCapacity), format, count == 0);  // as a text reader cuts it
        ++count;
    }
    if (!present) {
        Text directory = directoryOf(commandListPath());
        if (directory.length > 1) --directory.length;  // the separator after the directory
        Text note = textOf("export: no board list ");
        textAppend(note, directory.length == 0 ? "here" : "in ");
        textAppend(note, directory);
        textAppend(note, " yet: 0 boards exported");
        programTell(textView(note));
    }
    if (format == Format::json) commandPut(count > 0 ? "\n]\n" : "]\n");
    if (format == Format::html) commandPut(htmlTail);
    if (present) requireIo(textClose(list));
    commandOutputClose();
    Text summary = textOf("export: ");
    textAppend(summary, countText(count));
    textAppend(summary, " boards of ");
    textAppend(summary, commandListPath());
    textAppend(summary, " as ");
    textAppend(summary, formatName);
    if (file) {
        textAppend(summary, " to ");
        textAppend(summary, *file);
    }
    commandDone(summary);
}
