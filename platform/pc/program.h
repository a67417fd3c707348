#pragma once
// Program start and end as the DOS run-time gives them: the command line, one exit handler,
// ending with an exit code, the fatal run-time error report and Ctrl-Break.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

/// Number of command-line arguments (host options such as --console= are not counted).
int paramCount();
/// Argument `index` (1 = the first; 0 = the program's name); empty beyond paramCount(). An
/// argument longer than a Text holds is cut to 255 characters.
Text paramStr(int index);
/// True when argument `index` fits a Text whole (255 characters at most).
bool paramFits(int index);

/// Registers the exit handler; it runs exactly once, at every end of the program
/// (programExit, the end of the main body, a run-time error, Ctrl-Break, a hang-up signal).
void programSetExitHandler(void (*handler)());

/// Registers work that must be done however the program ends (a new file not in place yet
/// taken away): each runs once, the latest registered first, before the exit handler, at
/// every end (programExit, a refusal, a run-time error, Ctrl-Break, the signals). At most 8.
void programAtEnd(void (*cleanup)());
/// Takes it back (the file is in place): it no longer runs at the end.
void programAtEndCancel(void (*cleanup)());

/// A program busy with work of its own (a long copy, a file read) at a point where it may
/// stop (between two whole records): acts on Ctrl-Break and the signals as any call into the
/// platform does.
void programTakeRequests();

/// A sysop's command speaks for itself on standard error, as a Unix command does: `voice`
/// ("kezboard") and a blank begin its one line there for a refusal (programRefuse: the reason
/// follows) and for a run-time error, which `describe` words after them (the host file, the system's reason and
/// what to do; it gets the code and what the host knows of the failure, "HOST PATH: error",
/// possibly empty) in place of the "Runtime error" report. The log's lines stay as they are.
void programSetVoice(std::string_view voice,
                     void (*describe)(int16_t code, const char* failure, char* text, size_t capacity));

/// A line for the sysop on standard error in the program's voice (programSetVoice): a note
/// the command's output cannot hold, not a failure.
void programTell(std::string_view text);

/// The BBS node the program runs for, as the drop file gives it (for the door's log and the
/// sysop's console); -1 until it is set, when the process id stands in for it.
void programSetNode(int node);
int programNode();

/// The host's number for this run of the program (its process id): no two programs running at
/// the same time have the same one, so it can name a file of this run's own.
uint32_t programProcessId();
/// True while a program with the host's number `id` (a programProcessId) runs on this host.
bool programProcessRuns(uint32_t id);

/// The caller's name, as the drop file or the local logon gives it (for the sysop's console's
/// list of running doors); empty until it is set.
void programSetCaller(const Text& name);
Text programCaller();

/// The sysop level given on the command line (--sysop-level=N) in place of the one the BBS
/// keeps in sysdat1.dat; false when none is given.
bool programSysopLevel(int16_t& level);

/// What the host can say of argument 1 when the program cannot open it as a file: "did you
/// mean kezboard attach?" for a near miss of one of the binary's command words; empty when
/// there is nothing to say.
Text programArgumentHint();

/// The drop file's name given on the command line (--drop-file=NAME) in place of the one the
/// BBS type reads (DORINFO2.DEF for DORINFO1.DEF on node 2); false when none is given.
bool programDropFileName(Text& name);

/// How many things the host found wrong before the program ran (a check's log file, wires
/// and attach console's directory), for the check's count.
int programHostProblems();
/// The host's items of a check that wait for what the program has read (an attach console's
/// directory with %N in it, once the drop file gave the node): written now, one line each;
/// those found wrong count in programHostProblems from then on.
void programHostLateItems();
/// `kezboard check --no-drop-file`: the check reads no drop file (between calls a BBS may
/// have none for the node).
bool programCheckWithoutDropFile();

/// One line in the sysop's log (--log=FILE, or standard error on a node without a local
/// screen), in the PC's characters: the host stamps it with the date, time, node and process
/// id, and lines from several nodes never mix.
void programLog(std::string_view text);
/// Why the program is about to end ("F9", "time up"), for the log's end line; the first
/// reason given counts.
void programSetEndReason(std::string_view reason);

/// Makes COM port (1-4) the program's controlling line, as a Unix program's terminal: when the
/// call on it ends, the program ends at its next call into the platform with exit code 0
/// after the exit handler, as on SIGHUP. 0 (or any other number): none, so a hang-up on a
/// port ends nothing (a caller at the local keyboard is never hung up).
void programSetControllingLine(int port);

/// Ends the program with `code` after the exit handler; a reason as programSetEndReason.
/// The log gets the end line: the exit code and the reason. Called from the exit handler, it
/// ends the program at once with its own code (the handler does not run again).
[[noreturn]] void programExit(int code, std::string_view reason = {});

/// Ends the program with `code` after the exit handler, with the reason on standard error as
/// well as in the log: a sysop's command that cannot do what it was asked.
[[noreturn]] void programRefuse(int code, std::string_view reason);

/// Ends the program with a fatal run-time error: the exit handler runs, then DOS standard
/// output gets "Runtime error NNN at SSSS:OOOO." and CR LF; the exit code is `code`.
/// The place is derived from the source file and line of the call.
[[noreturn]] void runtimeError(int16_t code, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

/// The run-time's automatic I/O test: a non-zero DOS error code is a fatal run-time error.
inline void requireIo(int16_t code, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (code != 0) runtimeError(code, file, line);
}
