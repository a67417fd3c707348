#pragma once
// The sysop's log: one stamped line per event of a run, appended to the file --log= names,
// or written to standard error on a node without a local screen, or nowhere. Each line goes
// out in one write(2) on a descriptor opened for appending, so the lines of several nodes
// sharing one log never mix inside a line.

#include <cstddef>
#include <string_view>

struct tm;

/// The longest line written, line end included; a longer one is cut.
constexpr size_t logLineCapacity = 2048;

/// Opens path for appending (created with mode 0666 less the umask) as the log. Returns
/// false, with a reason in error, when it cannot be opened.
bool logSinkOpen(const char* path, char* error, size_t errorCapacity);
/// Lines go to standard error (no --log, and no local screen to disturb).
void logSinkUseStandardError();
/// No log: lines go nowhere (the default).
void logSinkClose();

/// One log line into out: "YYYY-MM-DD HH:MM:SS node N pid P: ", dosText with the PC's
/// characters as UTF-8, hostText as it is, and LF; control characters become "?". node is
/// the drop file's node, or -1 when it gave none (the process id then stands in). Returns
/// the length, at most capacity (the line is cut, its LF kept).
size_t logFormat(char* out, size_t capacity, const tm& when, int node, int pid, std::string_view dosText,
                 std::string_view hostText);

/// Writes one line, stamped now with the node and this process's id. message: instead, the
/// text is a message for standard error ("kezboard: " and the text), unless the log is on
/// standard error already (its line says the same).
void logSinkWrite(std::string_view dosText, std::string_view hostText, bool message);
