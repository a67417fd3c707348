// The board list file kezboard.lst and the Add command's form.
//
// Each board is one fixed-column line of 76 characters:
//   1-32 name (31 at most, blank-filled), 33-46 "(ddd) ddd-dddd", 47-48 blanks,
//   49-62 software, 63 blank, 64-73 maximum baud, 74-75 blanks, 76 "Y" or "N".
#include "app/board_list.h"

#include <cstring>
#include <string_view>

#include "app/screen.h"
#include "door/io/file_lock.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "platform/pc/colour.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

// Character 25, the PC's down arrow, marks where an answer goes.
constexpr char guideMark = 25;
// DOS's "find every kind of entry": read-only, hidden, system, volume label, directory, archive.
constexpr uint8_t anyAttribute = 63;

bool boardListExists() {
    DosSearchRec found;
    return dosFindFirst(textOf(boardListFile), anyAttribute, found) == dosOk;
}

/// A guide line: 26 blanks, then `marks` arrows in every second column from column 27.
static Text guideLine(int marks) {
    Text line = indented(26, "");
    for (int i = 0; i < marks; ++i) {
        if (i > 0) textAppendChar(line, ' ');
        textAppendChar(line, guideMark);
    }
    return line;
}

static bool isDigitAt(const Text& text, int i) {
    return i < text.length && text.chars[i] >= '0' && text.chars[i] <= '9';
}

/// A typed answer as the list stores it: control characters and DEL dropped (an ESC would
/// reach every later caller's terminal, a Ctrl-Z would end the file for every reader), and so
/// are the characters a BBS takes as codes in the display files the bulletins become: every
/// "@" (@CLS@, @HANGUP@, @PAUSE@ and the like) and a "|" before two digits (a pipe colour
/// code such as |07). Then cut to the field width. The PC's characters 128-255 stay.
Text boardField(const Text& typed, int width) {
    Text kept;
    for (int i = 0; i < typed.length; ++i) {
        auto c = static_cast<uint8_t>(typed.chars[i]);
        if (c >= 32 && c != 127 && c != '@') textAppendChar(kept, typed.chars[i]);
    }
    // From the end, so that a "|" that comes to stand before two digits once the one after it
    // is gone ("||07") goes too.
    for (int i = kept.length - 1; i >= 0; --i) {
        if (kept.chars[i] != '|' || !isDigitAt(kept, i + 1) || !isDigitAt(kept, i + 2)) continue;
        std::memmove(kept.chars + i, kept.chars + i + 1, static_cast<size_t>(kept.length - i - 1));
        --kept.length;
    }
    if (kept.length > width) kept.length = static_cast<uint8_t>(width);
    return kept;
}

/// One question of the form: the prompt in magenta, its dot leader in grey (26 characters
/// together, so the answer starts in column 27 under its guide), the answer in yellow.
static Text askField(std::string_view prompt, std::string_view leader, int width) {
    doorSetColor(pcLightMagenta, pcBlack);
    doorWrite(prompt);
    doorSetColor(pcLightGrey, pcBlack);
    doorWrite(leader);
    doorSetColor(pcYellow, pcBlack);
    return boardField(doorReadLine(), width);
}

/// An empty line, the question's guide line in grey, then the question.
static Text askUnderGuide(const Text& guide, std::string_view prompt, std::string_view leader, int width) {
    doorWriteLn("");
    doorSetColor(pcLightGrey, pcBlack);
    doorWriteLn(guide);
    return askField(prompt, leader, width);
}

/// Appends the next `count` digits of phone from position `next` on, passing over anything
/// that is not a digit; places the text has no digits for are filled with "0".
static void appendDigits(Text& line, const Text& phone, int& next, int count) {
    for (int placed = 0; placed < count; ++placed) {
        while (next < phone.length && (phone.chars[next] < '0' || phone.chars[next] > '9')) ++next;
        textAppendChar(line, next < phone.length ? phone.chars[next++] : '0');
    }
}

/// The phone field "(ddd) ddd-dddd" from the first ten digits of the text, whatever the
/// caller put between them.
static void appendPhone(Text& line, const Text& phone) {
    int next = 0;
    textAppendChar(line, '(');
    appendDigits(line, phone, next, 3);
    textAppend(line, ") ");
    appendDigits(line, phone, next, 3);
    textAppendChar(line, '-');
    appendDigits(line, phone, next, 4);
}

Text boardEntry(const Text& name, const Text& phone, const Text& software, const Text& baud, const Text& hours) {
    Text line = name;
    appendBlanks(line, 1 + nameWidth - name.length);
    appendPhone(line, phone);
    appendBlanks(line, 2);
    textAppend(line, software);
    appendBlanks(line, softwareWidth - software.length);
    appendBlanks(line, 1);
    textAppend(line, baud);
    appendBlanks(line, baudWidth - baud.length);
    bool allDay = textEquals(hours, "y") || textEquals(hours, "Y");
    textAppend(line, allDay ? "  Y" : "  N");
    return line;
}

void boardListCreate(const Text& path) {
    TextFile created;
    int16_t result = textCreateNew(created, path);
    if (result == dosErrFileExists) return;
    requireIo(result);
    requireIo(textClose(created));
}

/// Appends one line to the list, creating the list when there is none. The append locks
/// the list against other nodes (waiting for a node that holds it, as long as a lock is
/// waited for) and writes the line in one piece at the close, so Adds on several nodes at
/// once neither lose nor mix lines, a Make on another node copies the list as it was before
/// or after the line, and a failed write leaves the list as it was; a failure then ends the
/// door with the DOS error, and a lock that never came free ends it as a write error would.
/// A sysop's command may put a new list in place meanwhile: the append goes to the list the
/// name stands for once the lock is held. A new list is created empty (only if no other node has just created it) and
/// then appended to like any other, so that two nodes saving the first boards at once both go through the lock instead
/// of both writing at the start of the file.
static void saveBoardEntry(const Text& entry) {
    Text path = textOf(boardListFile);
    if (!boardListExists()) boardListCreate(path);
    TextFile list;
    int16_t result = doorOpenLocked(list, path, true, textOpenAppend);
    if (result == dosErrLockViolation) result = dosErrDiskWrite;
    requireIo(result);
    if (result == dosOk) result = textWriteLine(list, textView(entry));
    int16_t closed = textClose(list);
    requireIo(dosFirstError(result, closed));
}

void addBoardEntry() {
    doorClearScreen();
    Text name = askUnderGuide(guideLine(16), "     BBS name ", "........... ", nameWidth);
    Text phone = askUnderGuide(indented(26, "###-###-####"), "     Phone number ", "....... ", phoneWidth);
    Text software = askUnderGuide(guideLine(7), "     BBS Software ", "....... ", softwareWidth);
    Text baud = askUnderGuide(guideLine(5), "     Maximum baud rate ", ".. ", baudWidth);
    Text hours = askUnderGuide(guideLine(1), "     24 hour operation ", ".. ", hoursWidth);
    doorSetColor(pcLightGrey, pcBlack);
    doorWriteLn("");
    doorWrite("     Save this entry (y/N)? ");
    doorSetColor(pcYellow, pcBlack);
    uint8_t confirm = doorReadKey();

    if (confirm == 'y' || confirm == 'Y') {
        doorWriteLn("Yes");
        pauseAfterEcho();
        doorSetColor(pcLightGrey, pcBlack);
        doorWriteLn("");
        doorWrite(indented(26, "Saving entry ... "));
        Text entry = boardEntry(name, phone, software, baud, hours);
        saveBoardEntry(entry);
        Text logLine = textOf("board saved: ");
        textAppend(logLine, entry);
        programLog(textView(logLine));
        doorSetColor(pcLightCyan, pcBlack);
        doorWriteLn("Finished!");
    } else {
        doorWriteLn("No");
        pauseAfterEcho();
    }
    pressEnterForMenu();
}
