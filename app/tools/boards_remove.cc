// boards and remove: the list numbered as its readers see it, and a new list without the
// boards named or repeated, put in place in one step with the removed lines kept in
// kezboard.del.
#include <cstring>

#include "app/board_list.h"
#include "app/tools/command.h"
#include "app/tools/phone_table.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

// The list's size on the disk, for the number of boards it can hold.
int64_t listBytes() {
    DosSearchRec found;
    if (dosFindFirst(commandListPath(), 0x27, found) != dosOk) return 0;
    return found.size;
}

// The boards a list of `bytes` holds when its lines are the Add form's.
int64_t boardsIn(int64_t bytes) { return (bytes + 2) / (boardEntryLength + 2); }

int digitsOf(int64_t n) {
    int digits = 1;
    while (n >= 10) n /= 10, ++digits;
    return digits;
}

// --- boards -----------------------------------------------------------------------------

// A number in `width` columns and a blank go in front of each line. Up to 999 boards that and
// the 76 columns of a board make 80; a longer number takes its extra columns from the blanks
// that end the name field (the Add form leaves at least one), so every line and the heading
// keep their columns under one another within 80.
struct Numbering {
    int width = 3;
    int cut = 0;  // blanks taken out of the end of the name field
};

// A line (as a text reader cuts it: 255 characters at most) after its number.
char* boardLineInto(char* out, std::string_view line, const Numbering& n) {
    auto nameEnd = static_cast<size_t>(boardNameColumn.width);
    auto cut = static_cast<size_t>(n.cut);
    bool canCut = cut > 0 && line.size() >= nameEnd &&
                  line.substr(nameEnd - cut, cut).find_first_not_of(' ') == std::string_view::npos;
    if (!canCut) return commandPcInto(out, line);
    out = commandPcInto(out, line.substr(0, nameEnd - cut));
    return commandPcInto(out, line.substr(nameEnd));
}

void putBoardLine(std::string_view line, const Numbering& n) {
    commandCommit(boardLineInto(commandRoom(line.size() * 3), line, n));
}

void putHeading(const Numbering& n) {
    // The heading over the 76 columns of a board: "24hr" ends over the Y or N.
    Text heading = textOf(boardListHeading.substr(0, 72));
    textAppend(heading, "24hr");
    for (int i = 0; i <= n.width; ++i) commandPut(" ");
    putBoardLine(textView(heading), n);
    commandPut("\n");
    for (int i = 0; i <= n.width; ++i) commandPut(" ");
    commandPut(boardListRule.substr(0, static_cast<size_t>(boardEntryLength - n.cut)));
    commandPut("\n");
}

}  // namespace

void boardsCommand(int wordCount, bool duplicates) {
    if (wordCount > 0) commandUsage("takes no arguments");
    commandOutputOpenStandard();
    TextFile list;
    bool present = commandLockList(list, false, textOpenRead, true);
    int64_t expected = present ? boardsIn(listBytes()) : 0;
    Numbering numbering;
    if (digitsOf(expected) > numbering.width) {
        numbering.width = digitsOf(expected);
        numbering.cut = numbering.width - 3;
    }
    if (duplicates) phoneTableReserve(static_cast<uint64_t>(expected));
    if (dosHandleIsDevice(1)) putHeading(numbering);
    LineScan scan;
    if (present) commandScanList(scan, list);
    ScannedLine line;
    int64_t number = 0;
    int64_t shown = 0;
    while (present && commandNextLine(scan, line)) {
        ++number;
        std::string_view text = line.text.substr(0, textCapacity);  // as a text reader cuts it
        uint64_t first = 0;
        if (duplicates) {
            if (text.size() != static_cast<size_t>(boardEntryLength)) continue;
            uint64_t key = phoneKey(text);
            uint64_t& slot = phoneSlot(key);
            if (slot == 0) {
                slot = static_cast<uint64_t>(number);
                continue;
            }
            first = slot;
        }
        char* out = commandRoom(64 + text.size() * 3);
        out = commandNumberInto(out, number, numbering.width);
        *out++ = ' ';
        out = boardLineInto(out, text, numbering);
        if (first != 0) {
            std::memcpy(out, "  (phone of ", 12);
            out = commandNumberInto(out + 12, static_cast<int64_t>(first));
            *out++ = ')';
        }
        *out++ = '\n';
        commandCommit(out);
        ++shown;
    }
    if (present) requireIo(textClose(list));
    if (duplicates && shown == 0) commandPut(number == 0 ? "0 boards\n" : "no duplicates\n");
    if (!duplicates && number == 0) commandPut(present ? "0 boards\n" : "0 boards (no board list here yet)\n");
    commandOutputClose();
    Text summary = textOf(duplicates ? "boards --duplicates: " : "boards: ");
    textAppend(summary, countText(shown));
    textAppend(summary, duplicates ? " repeated phones among " : " boards in ");
    if (duplicates) textAppend(summary, countText(number));
    if (duplicates) textAppend(summary, " lines of ");
    textAppend(summary, commandListPath());
    commandDone(summary);
}

// --- remove -----------------------------------------------------------------------------

namespace {

struct Range {
    int64_t first;
    int64_t last;
};
constexpr int maxRanges = 64;
constinit Range ranges[maxRanges]{};
constinit int rangeCount = 0;
constinit int64_t highestNumber = 0;

bool readPositive(std::string_view s, int64_t& n) {
    if (s.empty() || s.size() > 18) return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n > 0;
}

void readRanges(const Text* words, int count) {
    for (int i = 0; i < count && i < maxRanges; ++i) {
        std::string_view word = textView(words[i]);
        size_t dash = word.find('-');
        Range r{};
        bool ok = dash == std::string_view::npos
                      ? readPositive(word, r.first) && (r.last = r.first, true)
                      : readPositive(word.substr(0, dash), r.first) && readPositive(word.substr(dash + 1), r.last);
        if (!ok || r.last < r.first) {
            Text why = textOf("'");
            textAppend(why, word);
            textAppend(why, "' is not a board number or a range such as 20-25");
            commandUsage(textView(why));
        }
        ranges[rangeCount++] = r;
        if (r.last > highestNumber) highestNumber = r.last;
    }
}

bool numberNamed(int64_t number) {
    if (number > highestNumber) return false;
    for (int i = 0; i < rangeCount; ++i)
        if (number >= ranges[i].first && number <= ranges[i].last) return true;
    return false;
}

// The new list, written in large pieces; kezboard.del, appended to.
constinit TextFile newList{};
constinit TextFile deleted{};
constinit bool writing = false;  // not a dry run
char kept[1 << 20];
constinit size_t keptLength = 0;
constinit int64_t removedCount = 0;
constinit Text removedNumbers{};

void sendKept() {
    if (keptLength > 0) requireIo(textWrite(newList, std::string_view(kept, keptLength)));
    keptLength = 0;
}

void keep(std::string_view bytes) {
    if (!writing) return;
    if (keptLength + bytes.size() > sizeof kept) sendKept();
    if (bytes.size() > sizeof kept) {
        requireIo(textWrite(newList, bytes));
        return;
    }
    std::memcpy(kept + keptLength, bytes.data(), bytes.size());
    keptLength += bytes.size();
}

// A removal that does not end takes the lines it added to kezboard.del away again (while it
// is open, or from where they began once it is closed): the list is as it was, and
// kezboard.del with it, and the lines that said "removed" get one that says they were not.
constinit Text deletedPath{};
constinit int64_t deletedFrom = -1;

void abandonDeleted() {
    textAbandon(deleted);
    if (deletedFrom >= 0) dosTruncate(deletedPath, deletedFrom);
    deletedFrom = -1;
    if (removedCount > 0) commandSayAtEnd("the boards above were not removed after all: the list is as it was\n");
}

void reportRemoved(int64_t number, std::string_view text, uint64_t first, bool dryRun) {
    ++removedCount;
    if (removedNumbers.length < 200) {
        if (removedNumbers.length > 0) textAppend(removedNumbers, " ");
        textAppend(removedNumbers, countText(number));
    }
    commandPut(dryRun ? "would remove " : "removed ");
    commandPutNumber(number);
    if (first != 0) {
        commandPut(" (phone of ");
        commandPutNumber(static_cast<int64_t>(first));
        commandPut(")");
    }
    commandPut(": ");
    commandPutPc(text.substr(0, 256));
    commandPut("\n");
}

// Copies the list without the named lines and the repeats into newList, and the removed
// lines, whole, into kezboard.del. A removed line's end goes with it; what follows the
// first Ctrl-Z is nobody's line and is kept as it is.
void copyWithout(LineScan& scan, bool duplicates, bool dryRun) {
    ScannedLine line;
    int64_t number = 0;
    bool removing = false;
    while (commandNextLine(scan, line, true)) {
        if (line.first) {
            ++number;
            removing = numberNamed(number);
            uint64_t first = 0;
            if (!removing && duplicates && line.whole && line.text.size() == static_cast<size_t>(boardEntryLength)) {
                uint64_t& slot = phoneSlot(phoneKey(line.text));
                if (slot == 0)
                    slot = static_cast<uint64_t>(number);
                else
                    first = slot, removing = true;
            }
            if (removing) reportRemoved(number, line.text, first, dryRun);
        }
        if (!removing) {
            keep(line.text);
            keep(line.lineEnd);
        } else if (writing) {
            // The buffer goes out after whole lines only: a program killed meanwhile leaves
            // kezboard.del with whole lines added (a line longer than the buffer aside).
            if (line.first && sizeof deleted.buffer - deleted.bufferEnd < line.text.size() + 2)
                requireIo(textFlush(deleted));
            requireIo(textWrite(deleted, line.text));
            if (line.whole) requireIo(textWrite(deleted, "\r\n"));
        }
    }
    std::string_view rest;
    int16_t err = dosOk;
    while (lineScanRest(scan, rest, err)) keep(rest);
    requireIo(err);
}

}  // namespace

void removeCommand(const Text* words, int wordCount, bool duplicates, bool dryRun) {
    readRanges(words, wordCount);
    if (rangeCount == 0 && !duplicates) commandUsage("takes board numbers (3 7 20-25) or --duplicates");
    commandOutputOpenStandard();
    TextFile list;
    commandLockList(list, true, textOpenAppend);
    LineScan scan;
    if (rangeCount > 0) {
        commandOpenListScan(scan);
        int64_t lines = 0;
        int16_t err = dosOk;
        lineScanCount(scan, lines, err);
        requireIo(err);
        requireIo(lineScanClose(scan));
        if (highestNumber > lines) {
            Text reason = textOf("there is no board ");
            textAppend(reason, countText(highestNumber));
            textAppend(reason, " (");
            textAppend(reason, commandListPath());
            textAppend(reason, " has ");
            textAppend(reason, countText(lines));
            textAppend(reason, "); nothing removed");
            commandRefuse(textView(reason));
        }
    }
    if (duplicates) phoneTableReserve(static_cast<uint64_t>(boardsIn(listBytes())));
    writing = !dryRun;
    if (writing) {
        // The new list has the old one's owner, group and mode, so the nodes that could append
        // still can; where this user may not give it them, nothing is changed.
        commandCreateReplacement(newList, commandListPath());
        deletedPath = besideList("kezboard.del");
        TextFile created;
        int16_t result = textCreateNew(created, deletedPath);
        if (result != dosErrFileExists) {
            requireIo(result);
            // A kezboard.del made now is the list's too: one made by a remove run as root is
            // one the BBS's user can go on adding to.
            result = dosCopyAccess(list.handle, created.handle);
            int16_t closed = textClose(created);
            if (result != dosOk) dosErase(deletedPath);
            commandRefuseUnlessOwnable(result);
            requireIo(dosFirstError(result, closed));
        }
        requireIo(textOpenAppend(deleted, deletedPath));
        programAtEnd(abandonDeleted);
    }
    commandOpenListScan(scan);
    copyWithout(scan, duplicates, dryRun);
    requireIo(lineScanClose(scan));
    if (writing) {
        sendKept();
        // The removed lines are safe in kezboard.del before the list without them takes its
        // place: a kill in between leaves them in both, never in neither; a failure takes them
        // out of kezboard.del again.
        requireIo(textFlush(deleted));
        deletedFrom = deleted.appendStart;
        requireIo(textClose(deleted));
        if (removedCount > 0)
            requireIo(textPutInPlace(newList));
        else
            requireIo(textClose(newList));
        deletedFrom = -1;
        programAtEndCancel(abandonDeleted);
    }
    textClose(list);  // held for its lock only: nothing of it to write out
    Text summary = textOf(dryRun ? "remove --dry-run: " : "remove: ");
    textAppend(summary, countText(removedCount));
    textAppend(summary, dryRun ? " boards would go from " : " boards removed from ");
    textAppend(summary, commandListPath());
    if (removedCount > 0) {
        textAppend(summary, " (");
        textAppend(summary, removedNumbers);
        textAppend(summary, ")");
    }
    if (removedCount == 0) commandPut("nothing to remove\n");
    commandOutputClose();
    commandDone(summary);
}

void removeReset() {
    rangeCount = 0;
    highestNumber = 0;
    newList = TextFile{};
    deleted = TextFile{};
    writing = false;
    keptLength = 0;
    removedCount = 0;
    removedNumbers = Text{};
}
