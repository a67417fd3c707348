// Export: the visible list as UTF-8 for other programs, CSV, JSON or a web page. Text leaves
// as UTF-8; every field is escaped for its format, so what a caller typed never changes the
// file's structure. A field's run of characters that need nothing goes out whole.
#include "app/board_list.h"
#include "app/tools/command.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

enum class Format : uint8_t { csv, json, html };

// The fields of a list line: what its columns hold, without the blanks that fill them.
struct Board {
    std::string_view name, phone, software, baud;
    bool allDay;
};

std::string_view trimmed(std::string_view field) {
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return field;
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

// One field, escaped for the format.
void putField(std::string_view pc, Format format) {
    bool quote = false;
    if (format == Format::csv) {
        quote = pc.find_first_of(",\"") != std::string_view::npos ||
                (!pc.empty() && (pc.front() == ' ' || pc.back() == ' '));
        if (quote) commandPut("\"");
    }
    const bool* plain = plainTable.plain[static_cast<int>(format)];
    while (!pc.empty()) {
        size_t run = 0;
        while (run < pc.size() && plain[static_cast<uint8_t>(pc[run])]) ++run;
        if (run > 0) {
            commandPut(pc.substr(0, run));
            pc.remove_prefix(run);
            continue;
        }
        std::string_view escaped = escapeOf(static_cast<uint8_t>(pc.front()), format);
        if (escaped.empty())
            commandPutPc(pc.substr(0, 1));  // as UTF-8: control characters as their pictures
        else
            commandPut(escaped);
        pc.remove_prefix(1);
    }
    if (quote) commandPut("\"");
}

void putCsv(const Board& b) {
    putField(b.name, Format::csv);
    commandPut(",");
    putField(b.phone, Format::csv);
    commandPut(",");
    putField(b.software, Format::csv);
    commandPut(",");
    putField(b.baud, Format::csv);
    commandPut(b.allDay ? ",Y\r\n" : ",N\r\n");
}

void putJson(const Board& b, bool first) {
    commandPut(first ? "  {\"name\": \"" : ",\n  {\"name\": \"");
    putField(b.name, Format::json);
    commandPut("\", \"phone\": \"");
    putField(b.phone, Format::json);
    commandPut("\", \"software\": \"");
    putField(b.software, Format::json);
    commandPut("\", \"baud\": \"");
    putField(b.baud, Format::json);
    commandPut(b.allDay ? "\", \"open24h\": true}" : "\", \"open24h\": false}");
}

void putHtml(const Board& b) {
    commandPut("<tr><td>");
    putField(b.name, Format::html);
    commandPut("</td><td>");
    putField(b.phone, Format::html);
    commandPut("</td><td>");
    putField(b.software, Format::html);
    commandPut("</td><td>");
    putField(b.baud, Format::html);
    commandPut(b.allDay ? "</td><td>Y</td></tr>\n" : "</td><td>N</td></tr>\n");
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
        Board board = boardOf(line.text.substr(0, textCapacity));  // as a text reader cuts it
        if (format == Format::csv) putCsv(board);
        if (format == Format::json) putJson(board, count == 0);
        if (format == Format::html) putHtml(board);
        ++count;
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
