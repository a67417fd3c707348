#pragma once
// The sysop's commands for the board list, run from the shell or the BBS's nightly event:
// boards, remove, make, export and import. They run as the door does, on the same PC and
// files, with the same locks, but without a caller or a screen.

#include <cstdint>
#include <string_view>

// The PC's records the commands share (platform/pc/text.h, text_file.h), by reference only:
// the program's entry (main.cc) includes this header without the PC's interface.
struct Text;
struct TextFile;

/// True when the command line names one of the commands (before any "--", as for attach).
bool listToolRequested(int argc, char** argv);
/// The commands' own options, for the host's option parser; ends with nullptr.
extern const char* const listToolOptions[];
/// The program body of a command: reads its command line, does its work, ends the program
/// (0 done, 1 a usage or lock failure, a DOS error number for a file error).
void listToolMain();

/// How text in the PC's characters reaches the output: as it is (controls shown as "?",
/// for a terminal without UTF-8), or as UTF-8.
enum class OutputText : uint8_t { pc, utf8 };

/// Where the command's output goes: standard output, or (toFile) a new file that replaces
/// FILE when complete. Ends the program on failure.
void toolOutputOpen(const Text* toFile, OutputText text);
/// Writes bytes as they are.
void toolPut(std::string_view bytes);
/// Writes PC text turned as toolOutputOpen chose.
void toolPutPc(std::string_view pcText);
/// Writes the output out, closes it and puts a file in place. Ends the program on failure.
void toolOutputClose();

/// Ends the command with exit code 1 and the reason on standard error and in the log.
[[noreturn]] void toolRefuse(std::string_view reason);
/// Ends the command with exit code 0; summary is its line in the log.
[[noreturn]] void toolDone(const Text& summary);

/// The board list of the --dir directory (the current one without it).
const Text& toolListPath();
/// Opens the list and locks it (shared to read it, exclusive to change it), waiting as the
/// door does; a lock that stays taken ends the command with exit code 1. missingIsEmpty: a
/// list not made yet is an empty one, as the listing shows it (false, list left closed).
bool toolLockList(TextFile& list, bool exclusive, int16_t (*open)(TextFile&, const Text&), bool missingIsEmpty = false);

/// The phone field of a list line (columns 33-46), as a key: the digits of a field in the
/// Add form's "(ddd) ddd-dddd" form, else a hash of the field's 14 characters. 0 for a line
/// too short to hold one.
uint64_t phoneKey(std::string_view line);
/// The slot of key in the command's table of phones (a fixed table: the list is never held
/// whole); its value (0 for a new slot) is the caller's. Ends the command when it is full.
uint32_t& phoneSlot(uint64_t key);
/// The slot of key, or nullptr when the table does not hold it.
uint32_t* phoneFind(uint64_t key);
