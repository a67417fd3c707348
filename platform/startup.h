#pragma once
// The program's real entry on the host.

#include <string_view>

#include "platform/host_options.h"

/// The command word: the first word of the command line that is not an option ("" when there
/// is none, or when a lone "--" comes first). It chooses the program `kezboard` runs
/// (app/main.cc): "check", "attach", a list command, else the door.
std::string_view platformCommandWord(int argc, char** argv);

/// Takes the host options out of the command line (--console=auto|tty|none|attach[:PATH],
/// --console-dir=DIR, --mono, --drive=X:DIR, --com1= to --com4=, --log=FILE, --sysop-level=N,
/// --drop-file=NAME, --help or -h, --version or -V), sets up the host (terminal, wires, log), then runs body as
/// the DOS program. Does not return: the process ends with the program's exit code.
[[noreturn]] void platformMain(int argc, char** argv, void (*body)());

/// Runs body as a sysop's list command of the same program: as platformMain, but without a
/// local screen, with the console's lines on standard output, the log only in the --log file,
/// and the options named in programOptions (and a lone "--") left among the program's
/// arguments for it to read.
[[noreturn]] void platformListCommandMain(int argc, char** argv, void (*body)(), const char* const* programOptions);

/// `kezboard attach ...`: the attach client, a program of the host's own (no emulated PC).
[[noreturn]] void platformAttachClientMain(int argc, char** argv);

/// Takes SIGHUP, SIGTERM and SIGINT as requests that the program's next call into the
/// platform acts on (and ignores SIGPIPE); platformMain does it before the wires open, a list
/// command and the check before anything else runs. restart false: a signal interrupts a
/// blocked read or write, whose loop acts on it.
void platformTakeSignals(bool restart = true);

/// The name and version --version prints.
extern const char* const hostVersionText;
