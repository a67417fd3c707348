// The sysop's commands for the board list. Each reads the list as a stream, a line or a
// block at a time, so a list of any length costs the same few buffers; the one table they
// keep is the phones of the boards, for the commands that look for repeats.
#include "app/tools/list_commands.h"

#include <cstring>

#include "app/board_list.h"
#include "app/bulletins.h"
#include "app/screen.h"
#include "app/sysop.h"
#include "app/tools/list_exchange.h"
#include "door/io/file_lock.h"
#include "platform/pc/block_file.h"
#include "platform/pc/code_page.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

const char* const listToolOptions[] = {"--dir", "--duplicates", "--dry-run", "--ansi", "--format", nullptr};

namespace {

constexpr std::string_view commandNames[] = {"boards", "remove", "make", "export", "import"};
constexpr char ctrlZ = 26;

// The command line as read.
Text command;
Text directory;
bool directoryGiven = false;
bool duplicates = false;
bool dryRun = false;
bool ansi = false;
Text format;
bool formatGiven = false;
Text outputFile;
bool outputGiven = false;
constexpr int maxWords = 64;
Text words[maxWords];  // the arguments that are not options
int wordCount = 0;
Text listPath;

// The output and, for a file, the new one being written beside it.
TextFile output;
OutputText outputText = OutputText::pc;
Text outputTemporary;
Text outputTarget;
bool outputToFile = false;
bool outputGone = false;  // standard output's reader has stopped reading

// The new files of this run that are not in place yet: a failure takes them away before it
// ends the program, so a remove or an export that fails leaves no KB??????.TMP behind.
Text pendingList;
bool outputPending = false;

void eraseUnfinished() {
    if (pendingList.length > 0) dosErase(pendingList);
    if (outputPending) dosErase(outputTemporary);
}

void checkTool(int16_t code, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (code == dosOk) return;
    eraseUnfinished();
    runtimeError(code, file, line);
}

Text joined(std::string_view a, std::string_view b, std::string_view c = {}) {
    Text t = textOf(a);
    textAppend(t, b);
    textAppend(t, c);
    return t;
}

// The directory part of path, with its separator: empty for a name alone.
Text directoryOf(const Text& path) {
    int cut = path.length;
    while (cut > 0 && path.chars[cut - 1] != '\\' && path.chars[cut - 1] != '/' && path.chars[cut - 1] != ':') --cut;
    return textOf(std::string_view(path.chars, static_cast<size_t>(cut)));
}

// "KB", the process id in six hexadecimal digits and ".TMP", in dir: a new file of this
// run's own, as Make's.

Text temporaryBeside(const Text& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    Text name = directoryOf(path);
    textAppend(name, "KB");
    uint32_t id = programProcessId();
    for (int shift = 20; shift >= 0; shift -= 4) textAppendChar(name, hex[(id >> shift) & 15]);
    textAppend(name, ".TMP");
    return name;
}

// What a lock wait does between its tries without a caller: nothing; the tries idle in the
// host until the clock moves, and Ctrl-C and the signals act at each.
void waitWithoutCaller() {}

// --- The table of phones ---------------------------------------------------------------

// Open addressing in two fixed arrays; a key of 0 marks a free slot. Room for a list of
// about a million and a half boards: pages the list does not fill are never touched.
constexpr uint32_t phoneSlots = 1u << 21;
constexpr uint32_t phoneLimit = phoneSlots / 4 * 3;
uint64_t phoneKeys[phoneSlots];
uint32_t phoneValues[phoneSlots];
uint32_t phonesHeld = 0;

uint32_t phoneHome(uint64_t key) { return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 43); }

// --- Arguments ------------------------------------------------------------------------

[[noreturn]] void usage(std::string_view why) {
    Text reason = command;
    textAppend(reason, ": ");
    textAppend(reason, why);
    textAppend(reason, " (see kezboard --help)");
    toolRefuse(textView(reason));
}

bool allowed(std::string_view option) {
    std::string_view name = textView(command);
    if (option == "--dir") return name != "make";
    if (option == "--duplicates") return name == "boards" || name == "remove";
    if (option == "--dry-run") return name == "remove" || name == "import";
    if (option == "--ansi") return name == "make";
    if (option == "--format") return name == "export" || name == "import";
    if (option == "-o") return name == "export";
    return false;
}

void readCommandLine() {
    command = paramStr(1);
    bool optionsEnded = false;
    for (int i = 2; i <= paramCount(); ++i) {
        Text argument = paramStr(i);
        std::string_view a = textView(argument);
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (a.starts_with("--") || a == "-o")) {
            std::string_view name = a.substr(0, a.find('='));
            std::string_view value = name.size() < a.size() ? a.substr(name.size() + 1) : std::string_view{};
            bool hasValue = name.size() < a.size();
            if (!allowed(name)) usage(textView(joined("takes no option ", name)));
            bool takesValue = name == "--dir" || name == "--format" || name == "-o";
            if (name == "-o" && !hasValue) {
                if (i == paramCount() || paramStr(i + 1).length == 0) usage("-o takes a file name");
                outputFile = paramStr(++i);
                outputGiven = true;
                continue;
            }
            if (takesValue != hasValue || (takesValue && value.empty()))
                usage(textView(joined(name, takesValue ? " takes a value" : " takes no value")));
            if (name == "--dir") directory = textOf(value), directoryGiven = true;
            if (name == "--format") format = textOf(value), formatGiven = true;
            if (name == "--duplicates") duplicates = true;
            if (name == "--dry-run") dryRun = true;
            if (name == "--ansi") ansi = true;
            continue;
        }
        if (wordCount == maxWords) usage("takes at most 64 arguments at once");
        words[wordCount++] = argument;
    }
    listPath = directoryGiven ? bbsPath(directory, "kezboard.lst") : textOf(boardListFile);
}

// --- boards ---------------------------------------------------------------------------

void putNumber(int32_t n, int width) {
    Text digits = textOfNumber(n);
    Text padded;
    appendBlanks(padded, width - digits.length);
    textAppend(padded, digits);
    toolPut(textView(padded));
}

void listBoardsCommand() {
    if (wordCount > 0) usage("takes no arguments");
    toolOutputOpen(nullptr, dosCodePage() == 65001 ? OutputText::utf8 : OutputText::pc);
    TextFile list;
    bool present = toolLockList(list, false, textOpenRead, true);
    if (dosHandleIsDevice(1)) {
        toolPut("        ");
        toolPut(boardListHeading);
        toolPut("\n        ");
        toolPut(boardListRule);
        toolPut("\n");
    }
    int32_t number = 0;
    int32_t shown = 0;
    while (present) {
        bool atEnd = false;
        checkTool(textEof(list, atEnd));
        if (atEnd) break;
        Text line;
        checkTool(textReadLine(list, line));
        ++number;
        uint32_t first = 0;
        if (duplicates) {
            if (line.length != boardEntryLength) continue;
            uint64_t key = phoneKey(textView(line));
            if (key == 0) continue;
            uint32_t& slot = phoneSlot(key);
            if (slot == 0) {
                slot = static_cast<uint32_t>(number);
                continue;
            }
            first = slot;
        }
        putNumber(number, 6);
        toolPut("  ");
        toolPutPc(textView(line));
        if (first != 0) {
            toolPut("  (phone of ");
            toolPut(textView(textOfNumber(static_cast<int32_t>(first))));
            toolPut(")");
        }
        toolPut("\n");
        ++shown;
    }
    if (present) checkTool(textClose(list));
    toolOutputClose();
    Text summary = textOf(duplicates ? "boards --duplicates: " : "boards: ");
    textAppend(summary, textOfNumber(shown));
    textAppend(summary, duplicates ? " repeated phones among " : " boards in ");
    if (duplicates) textAppend(summary, textOfNumber(number));
    if (duplicates) textAppend(summary, " lines of ");
    textAppend(summary, listPath);
    toolDone(summary);
}

// --- remove ---------------------------------------------------------------------------

struct Range {
    int32_t first;
    int32_t last;
};
Range ranges[maxWords];
int rangeCount = 0;
int32_t highestNumber = 0;

bool readPositive(std::string_view s, int32_t& n) {
    if (s.empty() || s.size() > 9) return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n > 0;
}

void readRanges() {
    for (int i = 0; i < wordCount; ++i) {
        std::string_view word = textView(words[i]);
        size_t dash = word.find('-');
        Range r{};
        bool ok = dash == std::string_view::npos
                      ? readPositive(word, r.first) && (r.last = r.first, true)
                      : readPositive(word.substr(0, dash), r.first) && readPositive(word.substr(dash + 1), r.last);
        if (!ok || r.last < r.first)
            usage(textView(joined("'", word, "' is not a board number or a range such as 20-25")));
        ranges[rangeCount++] = r;
        if (r.last > highestNumber) highestNumber = r.last;
    }
}

bool numberNamed(int32_t number) {
    for (int i = 0; i < rangeCount; ++i)
        if (number >= ranges[i].first && number <= ranges[i].last) return true;
    return false;
}

// The list's lines as DOS readers see them, in raw blocks: a line ends at CR, CR LF or a lone
// LF, and the first Ctrl-Z ends what they see (a last line before it without a line end
// counts). What follows the Ctrl-Z is nobody's line and is kept as it is.
struct LineScan {
    BlockFile file;
    char block[65536];
    size_t at = 0;
    size_t end = 0;
};
LineScan scan;

bool scanFill() {
    if (scan.at < scan.end) return true;
    size_t got = 0;
    checkTool(blockRead(scan.file, scan.block, sizeof scan.block, got));
    scan.at = 0;
    scan.end = got;
    return got > 0;
}

// Counts the lines the readers see.
int32_t countLines() {
    checkTool(blockOpenRead(scan.file, listPath));
    scan.at = scan.end = 0;
    int32_t lines = 0;
    bool inLine = false;
    bool afterCr = false;
    while (scanFill()) {
        char c = scan.block[scan.at++];
        if (c == ctrlZ) break;
        if (c == '\n' && afterCr) {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            ++lines;
            inLine = false;
        } else {
            inLine = true;
        }
    }
    if (inLine) ++lines;
    checkTool(blockClose(scan.file));
    return lines;
}

// The line being copied: its first characters held until it is known where it goes.
constexpr size_t heldCapacity = 256;
char held[heldCapacity];
size_t heldLength = 0;
bool overflowed = false;  // longer than what is held: a line of another length, kept

TextFile newList;
TextFile deleted;
int32_t removedCount = 0;
Text removedNumbers;

void reportRemoved(int32_t number, std::string_view text, uint32_t first) {
    ++removedCount;
    if (removedNumbers.length < 200) {
        if (removedNumbers.length > 0) textAppend(removedNumbers, " ");
        textAppend(removedNumbers, textOfNumber(number));
    }
    toolPut(dryRun ? "would remove " : "removed ");
    putNumber(number, 1);
    if (first != 0) {
        toolPut(" (phone of ");
        putNumber(static_cast<int32_t>(first), 1);
        toolPut(")");
    }
    toolPut(": ");
    toolPutPc(text);
    toolPut("\n");
}

void keepBytes(std::string_view bytes) {
    if (!dryRun) checkTool(textWrite(newList, bytes));
}

// Copies the list without the named lines and the repeats into newList, and the removed
// lines, whole, into deleted. A removed line's end goes with it.
void copyWithout() {
    checkTool(blockOpenRead(scan.file, listPath));
    scan.at = scan.end = 0;
    int32_t number = 0;
    bool inLine = false;
    bool named = false;
    bool afterCr = false;
    bool lastRemoved = false;
    auto startLine = [&] {
        inLine = true;
        ++number;
        named = numberNamed(number);
    };
    auto finishLine = [&](std::string_view lineEnd) {
        uint32_t first = 0;
        bool remove = named;
        if (!remove && !overflowed && duplicates && heldLength == static_cast<size_t>(boardEntryLength)) {
            uint64_t key = phoneKey(std::string_view(held, heldLength));
            if (key != 0) {
                uint32_t& slot = phoneSlot(key);
                if (slot == 0)
                    slot = static_cast<uint32_t>(number);
                else
                    first = slot, remove = true;
            }
        }
        std::string_view text(held, heldLength);
        if (remove) {
            if (!dryRun) checkTool(textWriteLine(deleted, overflowed ? std::string_view{} : text));
            reportRemoved(number, text, first);
        } else {
            if (!overflowed) keepBytes(text);
            keepBytes(lineEnd);
        }
        heldLength = 0;
        overflowed = false;
        inLine = false;
        return remove;
    };
    // Where the bytes of a line go once it is longer than any board: not a repeat, so it
    // is kept, unless it is named.
    auto passOn = [&](std::string_view bytes) {
        if (!named)
            keepBytes(bytes);
        else if (!dryRun)
            checkTool(textWrite(deleted, bytes));
    };
    while (scanFill()) {
        char c = scan.block[scan.at];
        if (c == ctrlZ) break;
        ++scan.at;
        if (c == '\n' && afterCr) {
            afterCr = false;
            if (!lastRemoved) keepBytes("\n");
            continue;
        }
        afterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            if (!inLine) startLine();  // an empty line
            lastRemoved = finishLine(std::string_view(&c, 1));
            continue;
        }
        if (!inLine) startLine();
        if (!overflowed && heldLength < heldCapacity) {
            held[heldLength++] = c;
            continue;
        }
        if (!overflowed) {
            overflowed = true;
            passOn(std::string_view(held, heldLength));
        }
        passOn(std::string_view(&c, 1));
    }
    if (inLine) finishLine({});
    // The rest, from the first Ctrl-Z on, as it is.
    while (scanFill()) {
        keepBytes(std::string_view(scan.block + scan.at, scan.end - scan.at));
        scan.at = scan.end;
    }
    checkTool(blockClose(scan.file));
}

void removeCommand() {
    readRanges();
    if (rangeCount == 0 && !duplicates) usage("takes board numbers (3 7 20-25) or --duplicates");
    toolOutputOpen(nullptr, dosCodePage() == 65001 ? OutputText::utf8 : OutputText::pc);
    TextFile list;
    toolLockList(list, true, textOpenAppend);
    if (rangeCount > 0) {
        int32_t lines = countLines();
        if (highestNumber > lines) {
            Text reason = textOf("remove: there is no board ");
            textAppend(reason, textOfNumber(highestNumber));
            textAppend(reason, " (");
            textAppend(reason, listPath);
            textAppend(reason, " has ");
            textAppend(reason, textOfNumber(lines));
            textAppend(reason, "); nothing removed");
            toolRefuse(textView(reason));
        }
    }
    Text temporary = temporaryBeside(listPath);
    if (!dryRun) removeStaleTemporaries(directoryOf(listPath), "remove");
    Text deletedPath = directoryGiven ? bbsPath(directory, "kezboard.del") : textOf("kezboard.del");
    if (!dryRun) {
        checkTool(textCreate(newList, temporary));
        pendingList = temporary;
        dosCopyAccess(list.handle, newList.handle);  // the nodes that could append still can
        TextFile created;
        int16_t result = textCreateNew(created, deletedPath);
        if (result != dosErrFileExists) {
            checkTool(result);
            checkTool(textClose(created));
        }
        checkTool(textOpenAppend(deleted, deletedPath));
    }
    copyWithout();
    if (!dryRun) {
        int16_t result = textClose(newList);
        // The removed lines are safe in kezboard.del before the list without them takes its
        // place: a failure or a kill in between leaves them in both, never in neither.
        result = dosFirstError(result, textClose(deleted));
        if (result == dosOk && removedCount > 0) result = dosReplaceFile(temporary, listPath);
        if (result != dosOk || removedCount == 0) dosErase(temporary);
        pendingList = Text{};
        checkTool(result);
    }
    checkTool(textClose(list));
    Text summary = textOf(dryRun ? "remove --dry-run: " : "remove: ");
    textAppend(summary, textOfNumber(removedCount));
    textAppend(summary, dryRun ? " boards would go from " : " boards removed from ");
    textAppend(summary, listPath);
    if (removedCount > 0) {
        textAppend(summary, " (");
        textAppend(summary, removedNumbers);
        textAppend(summary, ")");
    }
    if (removedCount == 0) toolPut("nothing to remove\n");
    toolOutputClose();
    toolDone(summary);
}

// --- make -----------------------------------------------------------------------------

void makeCommand() {
    if (wordCount != 2) usage("takes a bulletin number and the configuration file (make 1 --ansi bbs.cfg)");
    int32_t number = 0;
    if (!textToNumber(textView(words[0]), number) || number < -32768 || number > 32767)
        usage(textView(joined("'", textView(words[0]), "' is not a bulletin number")));
    useConfigurationFile(words[1]);
    toolDone(makeNumberedBulletins(static_cast<int16_t>(number), ansi));
}

}  // namespace

// --- What the commands share ------------------------------------------------------------

bool listToolRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") return false;
        if (argument.starts_with("--")) continue;
        for (std::string_view name : commandNames)
            if (argument == name) return true;
        return false;
    }
    return false;
}

void toolRefuse(std::string_view reason) { programRefuse(1, reason); }

void toolDone(const Text& summary) { programExit(0, textView(summary)); }

const Text& toolListPath() { return listPath; }

bool toolLockList(TextFile& list, bool exclusive, int16_t (*open)(TextFile&, const Text&), bool missingIsEmpty) {
    int16_t result = doorOpenLocked(list, listPath, exclusive, open);
    if (result == dosErrFileNotFound && missingIsEmpty) return false;
    if (result == dosErrLockViolation) {
        Text reason = command;
        textAppend(reason, ": ");
        textAppend(reason, listPath);
        textAppend(reason, " stayed locked by another program for 30 seconds");
        toolRefuse(textView(reason));
    }
    checkTool(result);
    return true;
}

void toolOutputOpen(const Text* toFile, OutputText text) {
    outputText = text;
    outputToFile = toFile != nullptr;
    if (!outputToFile) {
        checkTool(textOpenStandardOutput(output));
        return;
    }
    outputTarget = *toFile;
    outputTemporary = temporaryBeside(outputTarget);
    removeStaleTemporaries(directoryOf(outputTarget), textView(command));
    checkTool(textCreate(output, outputTemporary));
    outputPending = true;
}

// A reader that stops reading standard output (`kezboard boards | head -3`) ends only the
// output, as a closed pipe does for a Unix tool: a command that only reads the list ends at
// once with exit code 0, and one that changes it finishes its work unseen, so a removal is
// never left half done. Any other failure is the run-time error it is.
namespace {
void outputFailed(int16_t code, const char* file, unsigned line) {
    if (outputToFile || !dosHandleReaderGone(1)) {
        eraseUnfinished();
        runtimeError(code, file, line);
    }
    outputGone = true;
    std::string_view name = textView(command);
    if (name == "boards" || name == "export") programExit(0, "standard output closed by its reader");
}
}  // namespace

void toolPut(std::string_view bytes) {
    if (outputGone) return;
    int16_t result = textWrite(output, bytes);
    if (result != dosOk) outputFailed(result, __builtin_FILE(), __builtin_LINE());
}

void toolPutPc(std::string_view pcText) {
    char converted[1024];
    size_t length = 0;
    for (char ch : pcText) {
        auto c = static_cast<uint8_t>(ch);
        if (length + 4 > sizeof converted) {
            toolPut(std::string_view(converted, length));
            length = 0;
        }
        if (outputText == OutputText::utf8)
            length += utf8OfPcChar(c, converted + length);
        else
            converted[length++] = c < 32 || c == 127 ? '?' : ch;
    }
    toolPut(std::string_view(converted, length));
}

void toolOutputClose() {
    if (outputGone) return;
    int16_t result = textClose(output);
    if (result != dosOk && !outputToFile) outputFailed(result, __builtin_FILE(), __builtin_LINE());
    if (outputToFile) {
        if (result == dosOk) result = dosReplaceFile(outputTemporary, outputTarget);
        if (result != dosOk) dosErase(outputTemporary);
        outputPending = false;
    }
    checkTool(result);
}

uint64_t phoneKey(std::string_view line) {
    if (line.size() < 46) return 0;
    std::string_view field = line.substr(32, 14);
    static constexpr char form[] = "(ddd) ddd-dddd";
    uint64_t digits = 0;
    bool canonical = true;
    for (size_t i = 0; i < 14 && canonical; ++i) {
        if (form[i] == 'd') {
            canonical = field[i] >= '0' && field[i] <= '9';
            digits = digits * 10 + static_cast<uint64_t>(field[i] - '0');
        } else {
            canonical = field[i] == form[i];
        }
    }
    if (canonical) return digits + 1;
    uint64_t hash = 14695981039346656037ull;
    for (char c : field) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return hash | (1ull << 63);  // never a canonical key, never 0
}

uint32_t& phoneSlot(uint64_t key) {
    uint32_t i = phoneHome(key);
    while (phoneKeys[i] != 0 && phoneKeys[i] != key) i = (i + 1) & (phoneSlots - 1);
    if (phoneKeys[i] == 0) {
        if (phonesHeld == phoneLimit) toolRefuse("the list holds more boards than the table of phones takes");
        ++phonesHeld;
        phoneKeys[i] = key;
        phoneValues[i] = 0;
    }
    return phoneValues[i];
}

uint32_t* phoneFind(uint64_t key) {
    uint32_t i = phoneHome(key);
    while (phoneKeys[i] != 0) {
        if (phoneKeys[i] == key) return &phoneValues[i];
        i = (i + 1) & (phoneSlots - 1);
    }
    return nullptr;
}

void listToolMain() {
    doorSetLockWaitStep(waitWithoutCaller);
    readCommandLine();
    std::string_view name = textView(command);
    if (name == "boards") listBoardsCommand();
    if (name == "remove") removeCommand();
    if (name == "make") makeCommand();
    if (name == "export" || name == "import") {
        if (!formatGiven) usage(name == "export" ? "takes --format=csv|json|html" : "takes --format=csv|json");
        if (name == "export") {
            if (wordCount > 0) usage("takes no arguments");
            exportBoards(textView(format), outputGiven ? &outputFile : nullptr);
        } else {
            if (wordCount != 1) usage("takes one file to read");
            importBoards(textView(format), words[0], dryRun);
        }
    }
}
