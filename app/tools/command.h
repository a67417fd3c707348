#pragma once
// What the list commands share: their output, how they end, the list and its lock, the
// board lines read in large blocks.

#include <cstdint>
#include <string_view>

#include "platform/pc/line_scan.h"
#include "platform/pc/text.h"
#include "platform/pc/text_file.h"

/// The command's name as typed ("remove"), once the command line is read.
std::string_view commandName();

/// How text in the PC's characters reaches the output: as it is (controls shown as "?",
/// for a terminal without UTF-8), or as UTF-8.
enum class OutputText : uint8_t { pc, utf8 };

/// Where the command's output goes: standard output (also for toFile "-" or a name of it such
/// as /dev/stdout), a device or pipe written where it stands, or a new file that replaces
/// FILE when complete (taken away again on any other end); anything else is refused.
void commandOutputOpen(const Text* toFile, OutputText text);
/// The output as the terminal's locale wants it on standard output.
void commandOutputOpenStandard();
/// Writes bytes as they are.
void commandPut(std::string_view bytes);
/// Writes PC text turned as commandOutputOpen chose; runs of ASCII go out whole.
void commandPutPc(std::string_view pcText);
/// Room for up to `count` bytes (at most 4096) at the end of the output, written into
/// directly; commandCommit(end) takes what went in, up to end.
char* commandRoom(size_t count);
void commandCommit(char* end);
/// PC text into out, turned as commandOutputOpen chose (at most 3 bytes a character); returns
/// the end of what it wrote.
char* commandPcInto(char* out, std::string_view pcText);
/// n in decimal into out, right-aligned in width; returns the end.
char* commandNumberInto(char* out, int64_t n, int width = 0);
/// Writes n in decimal, right-aligned in width.
void commandPutNumber(int64_t n, int width = 0);
/// n in decimal.
Text countText(int64_t n);
/// Writes the output out, closes it and puts a file in place.
void commandOutputClose();
/// A last line on standard output from a command that is ending on a failure (the boards it
/// said it removed or added were taken back): written with what waits, errors not looked at.
void commandSayAtEnd(std::string_view line);

/// Creates the new file that will replace target (textCreateReplacement), for a command to
/// write and put in place with textPutInPlace; it goes at any other end of the program. A
/// file this user may not give to its owner is refused (commandRefuseUnlessOwnable).
void commandCreateReplacement(TextFile& file, const Text& target);
/// After a dosErrAccessDenied of a replacement (or dosCopyAccess) that the owner refused:
/// ends the command with exit code 1, naming the file, its owner and the line to run it as
/// that user; otherwise returns.
void commandRefuseUnlessOwnable(int16_t result);

/// Ends the command with exit code 1 and "kezboard COMMAND: reason" on standard error and in
/// the log.
[[noreturn]] void commandRefuse(std::string_view reason);
/// Ends the command with exit code 0; summary is its line in the log.
[[noreturn]] void commandDone(const Text& summary);
/// A usage mistake: commandRefuse with a hint at --help.
[[noreturn]] void commandUsage(std::string_view why);

/// The board list of the --dir directory (the current one without it).
const Text& commandListPath();
/// The directory part of path with its separator: empty for a name alone.
Text directoryOf(const Text& path);
/// A file beside the list (kezboard.del).
Text besideList(const char* name);
/// Opens the list and locks it (shared to read it, exclusive to change it), waiting as the
/// door does; a lock that stays taken ends the command with exit code 1. missingIsEmpty: a
/// list not made yet is an empty one, as the listing shows it (false, list left closed).
bool commandLockList(TextFile& list, bool exclusive, int16_t (*open)(TextFile&, const Text&),
                     bool missingIsEmpty = false);

/// The block the list commands read the list in, and the bytes after it that may be read
/// (never used) by fixed-size loads of a line's fields: 32 bytes from any column up to 96.
constexpr size_t listBlockSize = 1 << 18;
constexpr size_t listBlockSlack = 128;
/// A scan of the locked list in large blocks, from its first byte, through its handle.
void commandScanList(LineScan& scan, const TextFile& list);
/// A scan of the list in large blocks, opened again by its name (the lock held elsewhere).
void commandOpenListScan(LineScan& scan);
/// The next line of the list, whole or the first 256 bytes of a longer one (the rest passed
/// over unless `pieces`); false at the end. Acts on signals every few thousand lines.
bool commandNextLine(LineScan& scan, ScannedLine& line, bool pieces = false);

/// Each module's state as at the program's start (listCommandReset).
void outputReset();
void removeReset();
void importReset();
void phoneTableReset();

/// The commands.
[[noreturn]] void boardsCommand(int wordCount, bool duplicates);
[[noreturn]] void removeCommand(const Text* words, int wordCount, bool duplicates, bool dryRun);
[[noreturn]] void exportCommand(std::string_view format, const Text* file);
[[noreturn]] void importCommand(std::string_view format, const Text& file, bool dryRun);
