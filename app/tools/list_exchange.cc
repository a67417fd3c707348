// Export and import of the board list. Both stream: a line of the list or a row of the file
// at a time. Text leaves as UTF-8 and comes back as the PC's characters; every field is
// escaped for its format, so what a caller typed never changes a file's structure.
#include "app/tools/list_exchange.h"

#include <cstring>

#include "app/board_list.h"
#include "app/screen.h"
#include "app/tools/list_commands.h"
#include "platform/pc/block_file.h"
#include "platform/pc/code_page.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

enum class Format : uint8_t { csv, json, html };

// --- Export -----------------------------------------------------------------------------

// The fields of a list line: what its columns hold, without the blanks that fill them.
struct Board {
    std::string_view name, phone, software, baud;
    bool allDay;
};

std::string_view column(std::string_view line, size_t from, size_t width) {
    if (line.size() < from) return {};
    std::string_view field = line.substr(from - 1, width);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return field;
}

Board boardOf(std::string_view line) {
    return {column(line, 1, 32), column(line, 33, 14), column(line, 49, 14), column(line, 64, 10),
            line.size() >= 76 && line[75] == 'Y'};
}

// One field as UTF-8, escaped for the format.
void putField(std::string_view pc, Format format) {
    bool quote = false;
    if (format == Format::csv) {
        quote = pc.find_first_of(",\"") != std::string_view::npos ||
                (!pc.empty() && (pc.front() == ' ' || pc.back() == ' '));
        if (quote) toolPut("\"");
    }
    char out[2048];
    size_t length = 0;
    for (char ch : pc) {
        auto c = static_cast<uint8_t>(ch);
        std::string_view escaped;
        if (format == Format::csv && c == '"') escaped = "\"\"";
        if (format == Format::json && c == '"') escaped = "\\\"";
        if (format == Format::json && c == '\\') escaped = "\\\\";
        if (format == Format::html) {
            if (c == '&') escaped = "&amp;";
            if (c == '<') escaped = "&lt;";
            if (c == '>') escaped = "&gt;";
            if (c == '"') escaped = "&quot;";
            if (c == '\'') escaped = "&#39;";
        }
        if (!escaped.empty()) {
            std::memcpy(out + length, escaped.data(), escaped.size());
            length += escaped.size();
        } else {
            length += utf8OfPcChar(c, out + length);  // control characters as their pictures
        }
    }
    toolPut(std::string_view(out, length));
    if (quote) toolPut("\"");
}

void putCsv(const Board& b) {
    putField(b.name, Format::csv);
    toolPut(",");
    putField(b.phone, Format::csv);
    toolPut(",");
    putField(b.software, Format::csv);
    toolPut(",");
    putField(b.baud, Format::csv);
    toolPut(b.allDay ? ",Y\r\n" : ",N\r\n");
}

void putJson(const Board& b, bool first) {
    toolPut(first ? "  {\"name\": \"" : ",\n  {\"name\": \"");
    putField(b.name, Format::json);
    toolPut("\", \"phone\": \"");
    putField(b.phone, Format::json);
    toolPut("\", \"software\": \"");
    putField(b.software, Format::json);
    toolPut("\", \"baud\": \"");
    putField(b.baud, Format::json);
    toolPut(b.allDay ? "\", \"open24h\": true}" : "\", \"open24h\": false}");
}

void putHtml(const Board& b) {
    toolPut("<tr><td>");
    putField(b.name, Format::html);
    toolPut("</td><td>");
    putField(b.phone, Format::html);
    toolPut("</td><td>");
    putField(b.software, Format::html);
    toolPut("</td><td>");
    putField(b.baud, Format::html);
    toolPut(b.allDay ? "</td><td>Y</td></tr>\n" : "</td><td>N</td></tr>\n");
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

// --- Import: reading the file -------------------------------------------------------------

struct Reader {
    BlockFile file;
    char block[65536];
    size_t at = 0;
    size_t end = 0;
    int32_t line = 1;  // of the next byte
    bool ended = false;
};
Reader in;
Text inPath;

void readerOpen() {
    requireIo(blockOpenRead(in.file, inPath));
    in.at = in.end = 0;
    in.line = 1;
    in.ended = false;
}

// The next byte, or -1 at the end of the file.
int peekByte() {
    if (in.at == in.end) {
        if (in.ended) return -1;
        size_t got = 0;
        requireIo(blockRead(in.file, in.block, sizeof in.block, got));
        in.at = 0;
        in.end = got;
        if (got == 0) {
            in.ended = true;
            return -1;
        }
    }
    return static_cast<uint8_t>(in.block[in.at]);
}

int takeByte() {
    int c = peekByte();
    if (c < 0) return c;
    ++in.at;
    // CR, CR LF and a lone LF each end one line.
    if (c == '\n' || (c == '\r' && peekByte() != '\n')) ++in.line;
    return c;
}

// A field as read: UTF-8 bytes, at most 255 of them (no field of a board is longer).
void keepByte(Text& field, int c) { textAppendChar(field, static_cast<char>(c)); }

// A row of the file, whatever its format.
struct Row {
    Text fields[5];  // UTF-8: name, phone, software, baud, open24h
    bool allDayGiven = false;
    bool allDay = false;  // JSON's true and false
    int32_t line = 0;
    bool malformed = false;
    Text why;
};

constexpr std::string_view columnNames[5] = {"name", "phone", "software", "baud", "open24h"};

// --- CSV ----------------------------------------------------------------------------------

constexpr int maxColumns = 32;
int columnOf[maxColumns];  // which field each column of the file is (-1: none of ours)
int columnCount = 0;       // of them, at most maxColumns
int headerFields = 0;      // in the first row: every row must have as many
Text spareField;           // a field beyond maxColumns, read and not kept

enum class CsvRecord : uint8_t { none, read, malformed };

// One record of RFC 4180: fields separated by commas, quoted with '"' where they hold a
// comma, a quote or a line end, records ended by CR LF (or a lone CR or LF).
CsvRecord readCsvRecord(Text (&fields)[maxColumns], int& count, Text& why) {
    count = 0;
    if (peekByte() < 0) return CsvRecord::none;
    for (;;) {
        Text& field = count < maxColumns ? fields[count] : spareField;
        field = Text{};
        ++count;
        int c = peekByte();
        if (c == '"') {
            takeByte();
            for (;;) {
                c = takeByte();
                if (c < 0) {
                    why = textOf("a quoted field has no closing quote");
                    return CsvRecord::malformed;
                }
                if (c == '"') {
                    if (peekByte() != '"') break;
                    takeByte();
                }
                keepByte(field, c);
            }
            c = peekByte();
            if (c != ',' && c != '\r' && c != '\n' && c >= 0) {
                why = textOf("text after a quoted field");
                while ((c = takeByte()) >= 0 && c != '\r' && c != '\n') {}
                return CsvRecord::malformed;
            }
        } else {
            while ((c = peekByte()) >= 0 && c != ',' && c != '\r' && c != '\n') {
                takeByte();
                if (c == '"') {
                    why = textOf("a quote inside a field that is not quoted");
                    while ((c = takeByte()) >= 0 && c != '\r' && c != '\n') {}
                    return CsvRecord::malformed;
                }
                keepByte(field, c);
            }
        }
        c = takeByte();
        if (c == ',') continue;
        if (c == '\r' && peekByte() == '\n') takeByte();
        return CsvRecord::read;
    }
}

bool sameName(const Text& a, std::string_view b) {
    std::string_view s = textView(a);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.size() != b.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if ((s[i] | 0x20) != b[i]) return false;
    return true;
}

Text csvFields[maxColumns];

void readCsvHeader() {
    int count = 0;
    Text why;
    CsvRecord r = readCsvRecord(csvFields, count, why);
    bool named[5] = {};
    headerFields = count;
    columnCount = count < maxColumns ? count : maxColumns;
    for (int i = 0; i < columnCount; ++i) {
        columnOf[i] = -1;
        for (int f = 0; f < 5; ++f)
            if (r == CsvRecord::read && sameName(csvFields[i], columnNames[f])) columnOf[i] = f, named[f] = true;
    }
    if (r != CsvRecord::read || !named[0] || !named[1]) {
        Text reason = textOf("import: ");
        textAppend(reason, inPath);
        textAppend(reason, " line 1: the first row must name the columns name,phone,software,baud,open24h");
        toolRefuse(textView(reason));
    }
}

// The next row; false at the end of the file. Empty lines are passed over.
bool nextCsvRow(Row& row) {
    for (;;) {
        row = Row{};
        row.line = in.line;
        int count = 0;
        CsvRecord r = readCsvRecord(csvFields, count, row.why);
        if (r == CsvRecord::none) return false;
        if (r == CsvRecord::malformed) {
            row.malformed = true;
            return true;
        }
        if (count == 1 && csvFields[0].length == 0) continue;
        if (count != headerFields) {
            row.malformed = true;
            row.why = textOf("it has ");
            textAppend(row.why, textOfNumber(count));
            textAppend(row.why, " fields, the first row ");
            textAppend(row.why, textOfNumber(headerFields));
            return true;
        }
        for (int i = 0; i < columnCount; ++i)
            if (columnOf[i] >= 0) row.fields[columnOf[i]] = csvFields[i];
        return true;
    }
}

// --- JSON ---------------------------------------------------------------------------------

[[noreturn]] void notJson(std::string_view why) {
    Text reason = textOf("import: ");
    textAppend(reason, inPath);
    textAppend(reason, " line ");
    textAppend(reason, textOfNumber(in.line));
    textAppend(reason, ": not JSON (");
    textAppend(reason, why);
    textAppend(reason, "); nothing added");
    toolRefuse(textView(reason));
}

void skipSpace() {
    for (int c = peekByte(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = peekByte()) takeByte();
}

void expectWord(std::string_view word) {
    for (char w : word)
        if (takeByte() != w) notJson("a word that is not true, false or null");
}

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

uint32_t readHex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hexDigit(takeByte());
        if (d < 0) notJson("a \\u escape without four hexadecimal digits");
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// A string after its opening quote, as UTF-8 into text (kept when text is given).
void readJsonString(Text* text) {
    for (;;) {
        int c = takeByte();
        if (c < 0) notJson("a string without its closing quote");
        if (c == '"') return;
        if (c < 32) notJson("a control character inside a string");
        if (c != '\\') {
            if (text) keepByte(*text, c);
            continue;
        }
        c = takeByte();
        uint32_t code = 0;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            code = static_cast<uint32_t>(c);
            break;
        case 'b':
            code = 8;
            break;
        case 'f':
            code = 12;
            break;
        case 'n':
            code = 10;
            break;
        case 'r':
            code = 13;
            break;
        case 't':
            code = 9;
            break;
        case 'u':
            code = readHex4();
            if (code >= 0xD800 && code <= 0xDBFF && peekByte() == '\\') {
                takeByte();
                if (takeByte() != 'u') notJson("half a surrogate pair");
                uint32_t low = readHex4();
                code = low >= 0xDC00 && low <= 0xDFFF ? 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
            }
            if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
            break;
        default:
            notJson("an unknown escape in a string");
        }
        if (text) {
            char utf8[4];
            size_t n = utf8Encode(static_cast<char32_t>(code), utf8);
            for (size_t i = 0; i < n; ++i) keepByte(*text, static_cast<uint8_t>(utf8[i]));
        }
    }
}

void readJsonNumber(Text* text) {
    int c = peekByte();
    bool any = false;
    while ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
        if (text) keepByte(*text, c);
        takeByte();
        any = true;
        c = peekByte();
    }
    if (!any) notJson("an unexpected character");
}

enum class JsonKind : uint8_t { string, number, boolean, null, structure };

// Any value; a string or number goes into text, a boolean into flag.
JsonKind readJsonValue(Text* text, bool* flag, int depth = 0) {
    if (depth > 64) notJson("nested too deep");
    skipSpace();
    int c = peekByte();
    if (c == '"') {
        takeByte();
        readJsonString(text);
        return JsonKind::string;
    }
    if (c == 't' || c == 'f') {
        expectWord(c == 't' ? "true" : "false");
        if (flag) *flag = c == 't';
        return JsonKind::boolean;
    }
    if (c == 'n') {
        expectWord("null");
        return JsonKind::null;
    }
    if (c == '[' || c == '{') {
        takeByte();
        int close = c == '[' ? ']' : '}';
        skipSpace();
        if (peekByte() == close) {
            takeByte();
            return JsonKind::structure;
        }
        for (;;) {
            if (close == '}') {
                skipSpace();
                if (takeByte() != '"') notJson("an object key that is not a string");
                readJsonString(nullptr);
                skipSpace();
                if (takeByte() != ':') notJson("a key without ':'");
            }
            readJsonValue(nullptr, nullptr, depth + 1);
            skipSpace();
            c = takeByte();
            if (c == close) return JsonKind::structure;
            if (c != ',') notJson("a missing ',' between values");
        }
    }
    readJsonNumber(text);
    return JsonKind::number;
}

bool jsonStarted = false;

void readJsonStart() {
    skipSpace();
    if (takeByte() != '[') notJson("the file is not an array of boards");
    jsonStarted = false;
}

// The next element of the array; false after its end.
bool nextJsonRow(Row& row) {
    row = Row{};
    skipSpace();
    if (!jsonStarted) {
        jsonStarted = true;
        if (peekByte() == ']') {
            takeByte();
            skipSpace();
            if (peekByte() >= 0) notJson("text after the array");
            return false;
        }
    } else {
        int c = takeByte();
        if (c == ']') {
            skipSpace();
            if (peekByte() >= 0) notJson("text after the array");
            return false;
        }
        if (c != ',') notJson("a missing ',' between boards");
        skipSpace();
    }
    row.line = in.line;
    if (peekByte() != '{') {
        readJsonValue(nullptr, nullptr);
        row.malformed = true;
        row.why = textOf("not an object");
        return true;
    }
    takeByte();
    skipSpace();
    if (peekByte() == '}') {
        takeByte();
        return true;
    }
    for (;;) {
        skipSpace();
        if (takeByte() != '"') notJson("an object key that is not a string");
        Text key;
        readJsonString(&key);
        skipSpace();
        if (takeByte() != ':') notJson("a key without ':'");
        int field = -1;
        for (int f = 0; f < 5; ++f)
            if (textView(key) == columnNames[f]) field = f;
        Text value;
        bool flag = false;
        JsonKind kind = readJsonValue(&value, &flag);
        if (field >= 0 && kind == JsonKind::structure) {
            row.malformed = true;
            row.why = textOf(columnNames[field]);
            textAppend(row.why, " is not a text");
        } else if (field == 4 && kind == JsonKind::boolean) {
            row.allDayGiven = true;
            row.allDay = flag;
        } else if (field >= 0 && kind != JsonKind::null) {
            row.fields[field] = value;
        }
        skipSpace();
        int c = takeByte();
        if (c == '}') return true;
        if (c != ',') notJson("a missing ',' between keys");
    }
}

// --- Import: the boards -------------------------------------------------------------------

bool csvFormat = true;

void readStart() {
    readerOpen();
    // A spreadsheet's UTF-8 file may begin with a byte-order mark.
    if (peekByte() == 0xEF && in.end - in.at >= 3 && static_cast<uint8_t>(in.block[in.at + 1]) == 0xBB &&
        static_cast<uint8_t>(in.block[in.at + 2]) == 0xBF)
        in.at += 3;
    if (csvFormat)
        readCsvHeader();
    else
        readJsonStart();
}

bool nextRow(Row& row) { return csvFormat ? nextCsvRow(row) : nextJsonRow(row); }

// UTF-8 as the PC's characters, as a UTF-8 caller's typing reaches the form.
Text pcTextOf(const Text& utf8) {
    Text pc;
    size_t at = 0;
    while (at < utf8.length) {
        size_t used = 0;
        char32_t code = utf8Decode(utf8.chars + at, utf8.length - at, used);
        textAppendChar(pc, pcCharOfUnicode(code));
        at += used;
    }
    return pc;
}

bool hasDigit(const Text& t) {
    for (int i = 0; i < t.length; ++i)
        if (t.chars[i] >= '0' && t.chars[i] <= '9') return true;
    return false;
}

// The row as the Add form would have saved it; false when its phone has no digits.
bool boardLineOf(const Row& row, Text& line) {
    Text name = boardField(pcTextOf(row.fields[0]), nameWidth);
    Text phone = boardField(pcTextOf(row.fields[1]), phoneWidth);
    Text software = boardField(pcTextOf(row.fields[2]), softwareWidth);
    Text baud = boardField(pcTextOf(row.fields[3]), baudWidth);
    Text hours;
    if (row.allDayGiven)
        hours = textOf(row.allDay ? "Y" : "N");
    else if (sameName(row.fields[4], "true"))
        hours = textOf("Y");
    else
        hours = boardField(pcTextOf(row.fields[4]), hoursWidth);
    if (!hasDigit(phone)) return false;
    line = boardEntry(name, phone, software, baud, hours);
    return true;
}

// Marks in the table of phones: the line of the first row of the file with a phone (the one
// that may be added), and whether the list holds it already.
constexpr uint32_t onList = 1u << 31;
constexpr uint32_t lineBits = onList - 1;

void putSkip(const Row& row, const Text* line, std::string_view why, int32_t earlier = 0) {
    toolPut("line ");
    toolPut(textView(textOfNumber(row.line)));
    toolPut(": ");
    if (line) {
        std::string_view name = textView(*line).substr(0, 32);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        toolPutPc(name);
        toolPut(": ");
    }
    toolPut(why);
    if (earlier > 0) {
        toolPut(" (line ");
        toolPut(textView(textOfNumber(earlier)));
        toolPut(")");
    }
    toolPut("\n");
}

}  // namespace

void exportBoards(std::string_view formatName, const Text* file) {
    Format format = Format::csv;
    if (formatName == "json")
        format = Format::json;
    else if (formatName == "html")
        format = Format::html;
    else if (formatName != "csv")
        toolRefuse("export: --format takes csv, json or html (see kezboard --help)");
    TextFile list;
    bool present = toolLockList(list, false, textOpenRead, true);
    // Written over the list it reads, an export would put its file in the boards' place.
    bool same = false;
    if (present && file) requireIo(dosHandleNamesPath(list.handle, *file, same));
    if (same) toolRefuse("export: -o names the board list itself; nothing written");
    toolOutputOpen(file, OutputText::utf8);
    if (format == Format::csv) toolPut("name,phone,software,baud,open24h\r\n");
    if (format == Format::json) toolPut("[\n");
    if (format == Format::html) toolPut(htmlHead);
    int32_t count = 0;
    while (present) {
        bool atEnd = false;
        requireIo(textEof(list, atEnd));
        if (atEnd) break;
        Text line;
        requireIo(textReadLine(list, line));
        Board board = boardOf(textView(line));
        if (format == Format::csv) putCsv(board);
        if (format == Format::json) putJson(board, count == 0);
        if (format == Format::html) putHtml(board);
        ++count;
    }
    if (format == Format::json) toolPut(count > 0 ? "\n]\n" : "]\n");
    if (format == Format::html) toolPut(htmlTail);
    if (present) requireIo(textClose(list));
    toolOutputClose();
    Text summary = textOf("export: ");
    textAppend(summary, textOfNumber(count));
    textAppend(summary, " boards of ");
    textAppend(summary, toolListPath());
    textAppend(summary, " as ");
    textAppend(summary, formatName);
    if (file) {
        textAppend(summary, " to ");
        textAppend(summary, *file);
    }
    toolDone(summary);
}

void importBoards(std::string_view formatName, const Text& file, bool dryRun) {
    if (formatName != "csv" && formatName != "json")
        toolRefuse("import: --format takes csv or json (see kezboard --help)");
    csvFormat = formatName == "csv";
    inPath = file;
    toolOutputOpen(nullptr, dosCodePage() == 65001 ? OutputText::utf8 : OutputText::pc);

    // The file's phones first, and every syntax error found before the list is touched;
    // then, under the lock, the list's phones once, and the file again for the boards to add.
    Row row;
    Text line;
    readStart();
    while (nextRow(row)) {
        if (row.malformed || !boardLineOf(row, line)) continue;
        uint32_t& slot = phoneSlot(phoneKey(textView(line)));
        if (slot == 0) slot = static_cast<uint32_t>(row.line);
    }
    requireIo(blockClose(in.file));

    // The list is made when there is none yet, as the first Add makes it.
    Text listPath = toolListPath();
    boardListCreate(listPath);
    TextFile list;
    toolLockList(list, true, textOpenAppend);

    TextFile listed;
    requireIo(textOpenRead(listed, listPath));
    for (;;) {
        bool atEnd = false;
        requireIo(textEof(listed, atEnd));
        if (atEnd) break;
        Text board;
        requireIo(textReadLine(listed, board));
        uint32_t* slot = phoneFind(phoneKey(textView(board)));
        if (slot) *slot |= onList;
    }
    requireIo(textClose(listed));

    int32_t added = 0;
    int32_t skipped = 0;
    readStart();
    while (nextRow(row)) {
        if (row.malformed) {
            Text why = textOf("malformed row: ");
            textAppend(why, row.why);
            putSkip(row, nullptr, textView(why));
            ++skipped;
            continue;
        }
        if (!boardLineOf(row, line)) {
            Text name = boardField(pcTextOf(row.fields[0]), nameWidth);
            putSkip(row, &name, "no digits in the phone number");
            ++skipped;
            continue;
        }
        uint32_t* slot = phoneFind(phoneKey(textView(line)));
        if (slot == nullptr) {  // not there at the first reading
            putSkip(row, &line, "the file changed while it was read");
            ++skipped;
            continue;
        }
        if (*slot & onList) {
            putSkip(row, &line, "already listed");
            ++skipped;
            continue;
        }
        if (static_cast<int32_t>(*slot & lineBits) != row.line) {
            putSkip(row, &line, "the same phone as an earlier row", static_cast<int32_t>(*slot & lineBits));
            ++skipped;
            continue;
        }
        if (!dryRun) {
            // The buffer goes out only after whole lines: a program killed between two of its
            // pieces leaves whole boards, and a failed piece takes every one away again.
            if (sizeof list.buffer - list.bufferEnd < static_cast<size_t>(line.length) + 2) requireIo(textFlush(list));
            requireIo(textWriteLine(list, textView(line)));
        }
        toolPut(dryRun ? "would add: " : "added: ");
        toolPutPc(textView(line));
        toolPut("\n");
        ++added;
    }
    requireIo(blockClose(in.file));
    // The rest goes out at the close; a failure takes all the new lines away again.
    requireIo(textClose(list));

    Text summary = textOf(dryRun ? "import --dry-run: " : "import: ");
    textAppend(summary, textOfNumber(added));
    textAppend(summary, dryRun ? " boards would be added to " : " boards added to ");
    textAppend(summary, listPath);
    textAppend(summary, " from ");
    textAppend(summary, file);
    textAppend(summary, ", ");
    textAppend(summary, textOfNumber(skipped));
    textAppend(summary, " skipped");
    toolPut(dryRun ? "would add " : "added ");
    toolPut(textView(textOfNumber(added)));
    toolPut(" boards, skipped ");
    toolPut(textView(textOfNumber(skipped)));
    toolPut("\n");
    toolOutputClose();
    toolDone(summary);
}
