// CSV and JSON rows, read a byte at a time from the lines of the file: a line's text and
// then its line end, so a quoted CSV field or a JSON string keeps the line ends inside it.
#include "app/tools/import_readers.h"

#include "app/tools/import_bytes.h"

#include "platform/pc/code_page.h"
#include "platform/pc/program.h"

constinit const std::string_view importFieldNames[importFields] = {"name", "phone", "software", "baud", "open24h"};

namespace {

// --- The bytes of the file ----------------------------------------------------------------

struct Source {
    LineScan* scan = nullptr;
    ScannedLine line;
    size_t at = 0;           // in the piece: its text, then its line end
    bool done = true;        // no piece yet, or the text has ended
    bool ended = false;      // the text has ended
    int64_t lineNumber = 1;  // of the next byte
    int64_t column = 1;      // of the next byte in its line
};
constinit Source source{};

size_t pieceSize() { return source.line.text.size() + source.line.lineEnd.size(); }

// The next byte, or -1 at the end of the file.
int peekByte() {
    while (source.done || source.at == pieceSize()) {
        if (source.ended) return -1;
        bool hadEnd = !source.done && !source.line.lineEnd.empty();
        int16_t err = 0;
        if ((source.scan->lineNumber & 1023) == 0) programTakeRequests();
        if (!lineScanNext(*source.scan, source.line, err)) {
            requireIo(err);
            source.ended = true;
            if (hadEnd) source.lineNumber = source.scan->lineNumber + 1, source.column = 1;
            return -1;
        }
        source.done = false;
        source.at = 0;
        source.lineNumber = source.scan->lineNumber;
        if (source.line.first) source.column = 1;
    }
    size_t text = source.line.text.size();
    char c = source.at < text ? source.line.text[source.at] : source.line.lineEnd[source.at - text];
    return static_cast<uint8_t>(c);
}

int takeByte() {
    int c = peekByte();
    if (c < 0) return c;
    ++source.at;
    ++source.column;
    return c;
}

// A field as read: UTF-8 bytes, the first 255 of them (no field of a board is longer).
void keepByte(Text& field, int c) { textAppendChar(field, static_cast<char>(c)); }

constinit ImportStop* stopAt = nullptr;
constinit bool stopped = false;

// Reading ends for good here; the caller returns at once.
void stopHere(std::string_view why) {
    if (stopped) return;
    stopped = true;
    stopAt->lineNumber = source.lineNumber;
    stopAt->column = source.column;
    stopAt->why = textOf(why);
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

constinit ImportFormat format = ImportFormat::csv;

// --- CSV ----------------------------------------------------------------------------------

constexpr int maxColumns = 32;
constinit int columnOf[maxColumns] = {};  // which field each column of the file is (-1: none of ours)
constinit int columnCount = 0;            // of them, at most maxColumns
constinit int32_t headerFields = 0;       // in the first row: every row must have as many
constinit Text csvFields[maxColumns]{};
constinit Text spareField{};  // a field beyond maxColumns, read and not kept

enum class CsvRecord : uint8_t { none, read, malformed };

// Passes over the rest of a malformed record's line.
void skipLine() {
    int c;
    while ((c = takeByte()) >= 0 && c != '\r' && c != '\n') {}
    if (c == '\r' && peekByte() == '\n') takeByte();
}

// One record of RFC 4180: fields separated by commas, quoted with '"' where they hold a
// comma, a quote or a line end, records ended by CR LF (or a lone CR or LF).
CsvRecord readCsvRecord(int32_t& count, RowFault& fault) {
    count = 0;
    if (peekByte() < 0) return CsvRecord::none;
    int64_t firstLine = source.lineNumber;
    int64_t length = 0;
    auto take = [&] {
        if (++length > importRecordLimit) {
            source.lineNumber = firstLine;
            stopHere("a record longer than 65,536 bytes");
            return -1;
        }
        return takeByte();
    };
    for (;;) {
        Text& field = count < maxColumns ? csvFields[count] : spareField;
        field = Text{};
        if (count < INT32_MAX) ++count;
        int c = peekByte();
        if (c == '"') {
            take();
            for (;;) {
                c = take();
                if (stopped) return CsvRecord::none;
                if (c < 0) {
                    fault = RowFault::openQuote;
                    return CsvRecord::malformed;
                }
                if (c == '"') {
                    if (peekByte() != '"') break;
                    take();
                }
                keepByte(field, c);
            }
            c = peekByte();
            if (c != ',' && c != '\r' && c != '\n' && c >= 0) {
                fault = RowFault::afterQuote;
                skipLine();
                return CsvRecord::malformed;
            }
        } else {
            while ((c = peekByte()) >= 0 && c != ',' && c != '\r' && c != '\n') {
                take();
                if (stopped) return CsvRecord::none;
                if (c == '"') {
                    fault = RowFault::strayQuote;
                    skipLine();
                    return CsvRecord::malformed;
                }
                keepByte(field, c);
            }
        }
        c = take();
        if (stopped) return CsvRecord::none;
        if (c == ',') continue;
        if (c == '\r' && peekByte() == '\n') takeByte();
        return CsvRecord::read;
    }
}

ImportStep readCsvHeader(ImportStop& stop) {
    int32_t count = 0;
    RowFault fault = RowFault::none;
    CsvRecord r = readCsvRecord(count, fault);
    if (stopped) return ImportStep::stop;
    bool named[importFields] = {};
    headerFields = count;
    columnCount = count < maxColumns ? count : maxColumns;
    for (int i = 0; i < columnCount; ++i) {
        columnOf[i] = -1;
        for (int f = 0; f < importFields; ++f)
            if (r == CsvRecord::read && sameName(csvFields[i], importFieldNames[f])) columnOf[i] = f, named[f] = true;
    }
    if (r != CsvRecord::read || !named[importName] || !named[importPhone]) {
        stop.lineNumber = 1;
        stop.column = 1;
        stop.why = textOf("the first row must name the columns name,phone,software,baud,open24h");
        return ImportStep::stop;
    }
    return ImportStep::row;
}

// The next row; empty lines are passed over.
ImportStep nextCsvRow(ImportRow& row) {
    for (;;) {
        row = ImportRow{};
        peekByte();
        row.lineNumber = source.lineNumber;
        int32_t count = 0;
        CsvRecord r = readCsvRecord(count, row.fault);
        if (stopped) return ImportStep::stop;
        if (r == CsvRecord::none) return ImportStep::end;
        if (r == CsvRecord::malformed) return ImportStep::row;
        if (count == 1 && csvFields[0].length == 0) continue;
        if (count != headerFields) {
            row.fault = RowFault::fieldCount;
            row.count = count;
            row.expected = headerFields;
            return ImportStep::row;
        }
        for (int i = 0; i < columnCount; ++i)
            if (columnOf[i] >= 0) row.fields[columnOf[i]] = csvFields[i];
        return ImportStep::row;
    }
}

}  // namespace

// --- What the JSON reader (json_reader.cc) uses ------------------------------------------

int importPeekByte() { return peekByte(); }
int importTakeByte() { return takeByte(); }
void importStopHere(std::string_view why) { stopHere(why); }
bool importStopped() { return stopped; }
int64_t importLineNumber() {
    peekByte();
    return source.lineNumber;
}

// --- Both ---------------------------------------------------------------------------------

Text rowFaultText(const ImportRow& row) {
    switch (row.fault) {
    case RowFault::none:
        break;
    case RowFault::openQuote:
        return textOf("a quoted field has no closing quote");
    case RowFault::afterQuote:
        return textOf("text after a quoted field");
    case RowFault::strayQuote:
        return textOf("a quote inside a field that is not quoted");
    case RowFault::fieldCount: {
        Text t = textOf("it has ");
        textAppend(t, textOfNumber(row.count));
        textAppend(t, " fields, the first row ");
        textAppend(t, textOfNumber(row.expected));
        return t;
    }
    case RowFault::notObject:
        return textOf("not an object");
    case RowFault::notText: {
        Text t = textOf(importFieldNames[row.count]);
        textAppend(t, " is not a text");
        return t;
    }
    }
    return Text{};
}

ImportStep importStart(LineScan& scan, ImportFormat chosen, ImportStop& stop) {
    source = Source{};
    source.scan = &scan;
    stopAt = &stop;
    stopped = false;
    format = chosen;
    // A spreadsheet's UTF-8 file may begin with a byte-order mark.
    if (peekByte() == 0xEF && source.line.text.size() >= 3 && source.line.text.substr(0, 3) == "\xEF\xBB\xBF")
        source.at = 3;
    return format == ImportFormat::csv ? readCsvHeader(stop) : jsonStart();
}

ImportStep importNextRow(ImportRow& row, ImportStop&) {
    if (stopped) return ImportStep::stop;
    return format == ImportFormat::csv ? nextCsvRow(row) : nextJsonRow(row);
}
