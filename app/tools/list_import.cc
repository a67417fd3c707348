// Import: the boards of a CSV or JSON file whose phone is not on the list yet, each line
// built as the Add form builds it. The file is read once, in one pass (a pipe, a FIFO or
// standard input as well as a file), and checked whole before the list is touched; the
// list's exclusive lock is held only to read what Adds appended meanwhile and to append.
#include <cstring>

#include "app/board_list.h"
#include "app/tools/command.h"
#include "app/tools/import_readers.h"
#include "app/tools/phone_table.h"
#include "platform/pc/code_page.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/program.h"

namespace {

// What became of a row of the file, kept until the list has been read: the boards to add
// and the reasons to skip the others are told in the file's order once the work is done.
enum class Outcome : uint8_t { malformed, noDigits, repeat, candidate };
struct Entry {
    int64_t lineNumber;
    int64_t earlier;  // repeat: the line of the row with the same phone
    Outcome outcome;
    RowFault fault;
    uint8_t length;  // of line
    int32_t count, expected;
    char line[boardEntryLength];  // the board line (noDigits: the name)
};
constinit Entry* entries = nullptr;
constinit uint64_t entryCount = 0;
constinit uint64_t entryRoom = 0;

Entry& newEntry(int64_t lineNumber, Outcome outcome) {
    if (entryCount == entryRoom) {
        uint64_t room = entryRoom < 1024 ? 1024 : entryRoom * 2;
        void* block = nullptr;
        requireIo(dosAllocate(room * sizeof(Entry), block));
        if (entryCount > 0) std::memcpy(block, entries, entryCount * sizeof(Entry));
        dosFree(entries, entryRoom * sizeof(Entry));
        entries = static_cast<Entry*>(block);
        entryRoom = room;
    }
    Entry& e = entries[entryCount++];
    e = Entry{};
    e.lineNumber = lineNumber;
    e.outcome = outcome;
    return e;
}

void keepLine(Entry& e, const Text& line) {
    e.length = static_cast<uint8_t>(line.length < boardEntryLength ? line.length : boardEntryLength);
    std::memcpy(e.line, line.chars, e.length);
}

// The phone table's value for a row that may be added: its entry's number, and whether the
// list holds its phone already.
constexpr uint64_t onList = 1ull << 63;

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

bool isTrue(const Text& t) {
    std::string_view s = textView(t);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s.size() == 4 && (s[0] | 0x20) == 't' && (s[1] | 0x20) == 'r' && (s[2] | 0x20) == 'u' &&
           (s[3] | 0x20) == 'e';
}

// The row as the Add form would have saved it; false when its phone has no digits.
bool boardLineOf(const ImportRow& row, Text& line, Text& name) {
    name = boardField(pcTextOf(row.fields[importName]), nameWidth);
    Text phone = boardField(pcTextOf(row.fields[importPhone]), phoneWidth);
    Text software = boardField(pcTextOf(row.fields[importSoftware]), softwareWidth);
    Text baud = boardField(pcTextOf(row.fields[importBaud]), baudWidth);
    Text hours;
    if (row.allDayGiven)
        hours = textOf(row.allDay ? "Y" : "N");
    else if (isTrue(row.fields[importOpen24h]))
        hours = textOf("Y");
    else
        hours = boardField(pcTextOf(row.fields[importOpen24h]), hoursWidth);
    if (!hasDigit(phone)) return false;
    line = boardEntry(name, phone, software, baud, hours);
    return true;
}

// --- Reading the file ---------------------------------------------------------------------

char fileBlock[1 << 16];

void readFile(ImportFormat format, const Text& file) {
    LineScan scan;
    if (textView(file) == "-")
        lineScanAttach(scan, 0, fileBlock, sizeof fileBlock);  // DOS handle 0: standard input
    else
        requireIo(lineScanOpen(scan, file, fileBlock, sizeof fileBlock));
    ImportStop stop;
    ImportRow row;
    ImportStep step = importStart(scan, format, stop);
    while (step == ImportStep::row && (step = importNextRow(row, stop)) == ImportStep::row) {
        if (row.fault != RowFault::none) {
            Entry& e = newEntry(row.lineNumber, Outcome::malformed);
            e.fault = row.fault;
            e.count = row.count;
            e.expected = row.expected;
            continue;
        }
        Text line, name;
        if (!boardLineOf(row, line, name)) {
            keepLine(newEntry(row.lineNumber, Outcome::noDigits), name);
            continue;
        }
        uint64_t& slot = phoneSlot(phoneKey(textView(line)));
        if (slot != 0) {
            Entry& e = newEntry(row.lineNumber, Outcome::repeat);
            e.earlier = entries[(slot & ~onList) - 1].lineNumber;
            keepLine(e, line);
            continue;
        }
        keepLine(newEntry(row.lineNumber, Outcome::candidate), line);
        slot = entryCount;
    }
    requireIo(lineScanClose(scan));
    if (step != ImportStep::stop) return;
    Text reason = file;
    textAppend(reason, " line ");
    textAppend(reason, countText(stop.lineNumber));
    if (stop.column > 0) {
        textAppend(reason, ", column ");
        textAppend(reason, countText(stop.column));
    }
    textAppend(reason, format == ImportFormat::json ? ": not JSON (" : ": ");
    textAppend(reason, stop.why);
    textAppend(reason, format == ImportFormat::json ? "); nothing added" : "; nothing added");
    commandRefuse(textView(reason));
}

// --- The list -----------------------------------------------------------------------------

// Marks the phones of the file that the list's lines hold. lastWhole: the last line read
// had its line end (an Add's line is whole once its end is there).
void markListed(LineScan& scan, bool& lastWhole) {
    ScannedLine line;
    lastWhole = true;
    while (commandNextLine(scan, line)) {
        lastWhole = !line.lineEnd.empty();
        uint64_t* slot = phoneFind(phoneKey(line.text));
        if (slot) *slot |= onList;
    }
}

bool isAdded(const Entry& e) {
    return e.outcome == Outcome::candidate && (*phoneFind(phoneKey({e.line, e.length})) & onList) == 0;
}

// The new boards, whole lines in large pieces, in one append; an end before it is complete
// takes them all away again, so the list is as before or as after, never half.
char appendBlock[1 << 16];
constinit TextFile theList{};
void abandonAppend() { textAbandon(theList); }

void appendBoards(TextFile& list) {
    size_t length = 0;
    for (uint64_t i = 0; i < entryCount; ++i) {
        const Entry& e = entries[i];
        if (!isAdded(e)) continue;
        if (length + e.length + 2 > sizeof appendBlock) {
            requireIo(textWrite(list, std::string_view(appendBlock, length)));
            length = 0;
        }
        std::memcpy(appendBlock + length, e.line, e.length);
        std::memcpy(appendBlock + length + e.length, "\r\n", 2);
        length += e.length + 2u;
    }
    requireIo(textWrite(list, std::string_view(appendBlock, length)));
}

void putSkip(const Entry& e, std::string_view why) {
    commandPut("line ");
    commandPutNumber(e.lineNumber);
    commandPut(": ");
    if (e.outcome != Outcome::malformed) {
        std::string_view name(e.line, e.length < 32 ? e.length : 32);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        commandPutPc(name);
        commandPut(": ");
    }
    commandPut(why);
    if (e.outcome == Outcome::repeat) {
        commandPut(" (line ");
        commandPutNumber(e.earlier);
        commandPut(")");
    }
    commandPut("\n");
}

}  // namespace

void importCommand(std::string_view formatName, const Text& file, bool dryRun) {
    if (formatName != "csv" && formatName != "json") commandRefuse("--format takes csv or json (see kezboard --help)");
    ImportFormat format = formatName == "csv" ? ImportFormat::csv : ImportFormat::json;
    commandOutputOpenStandard();
    readFile(format, file);

    // The list's phones, read without holding anyone up; then, under the lock, what Adds
    // appended since (the whole list again when it was replaced or its end was not plain).
    Text listPath = commandListPath();
    TextFile seen;
    int16_t opened = textOpenRead(seen, listPath);
    if (opened != dosErrFileNotFound) requireIo(opened);
    bool present = opened == dosOk;
    LineScan scan;
    bool lastWhole = true;
    if (present) {
        commandScanList(scan, seen);
        markListed(scan, lastWhole);
    }
    bool plainEnd = present && lastWhole && scan.ctrlZAt < 0;
    if (!dryRun) {
        boardListCreate(listPath);  // the list is made when there is none yet, as the first Add makes it
        TextFile& list = theList;
        commandLockList(list, true, textOpenAppend);
        programAtEnd(abandonAppend);
        bool same = false;
        if (present) requireIo(dosHandleNamesPath(seen.handle, listPath, same));
        commandScanList(scan, same && plainEnd ? seen : list);  // from where the first reading ended
        markListed(scan, lastWhole);
        appendBoards(list);
        programAtEndCancel(abandonAppend);
        requireIo(textClose(list));  // a failure takes all the new lines away again
    }
    if (present) requireIo(textClose(seen));

    int64_t added = 0;
    int64_t skipped = 0;
    for (uint64_t i = 0; i < entryCount; ++i) {
        const Entry& e = entries[i];
        if (isAdded(e)) {
            commandPut(dryRun ? "would add: " : "added: ");
            commandPutPc({e.line, e.length});
            commandPut("\n");
            ++added;
            continue;
        }
        ++skipped;
        if (e.outcome == Outcome::malformed) {
            ImportRow row;
            row.fault = e.fault;
            row.count = e.count;
            row.expected = e.expected;
            Text why = textOf("malformed row: ");
            textAppend(why, rowFaultText(row));
            putSkip(e, textView(why));
        }
        if (e.outcome == Outcome::noDigits) putSkip(e, "no digits in the phone number");
        if (e.outcome == Outcome::repeat) putSkip(e, "the same phone as an earlier row");
        if (e.outcome == Outcome::candidate) putSkip(e, "already listed");
    }
    Text summary = textOf(dryRun ? "import --dry-run: " : "import: ");
    textAppend(summary, countText(added));
    textAppend(summary, dryRun ? " boards would be added to " : " boards added to ");
    textAppend(summary, listPath);
    textAppend(summary, " from ");
    textAppend(summary, file);
    textAppend(summary, ", ");
    textAppend(summary, countText(skipped));
    textAppend(summary, " skipped");
    commandPut(dryRun ? "would add " : "added ");
    commandPutNumber(added);
    commandPut(" boards, skipped ");
    commandPutNumber(skipped);
    commandPut("\n");
    commandOutputClose();
    commandDone(summary);
}

void importReset() {
    dosFree(entries, entryRoom * sizeof(Entry));
    entries = nullptr;
    entryCount = entryRoom = 0;
    theList = TextFile{};
}
