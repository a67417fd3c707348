#pragma once
// The program's real entry on the host.

/// Takes the host options out of the command line (--console=auto|tty|none, --mono,
/// --drive=X:DIR, --com1= to --com4=, --help), sets up the host (terminal, wires), then runs
/// body as the DOS program. Does not return: the process ends with the program's exit code.
[[noreturn]] void platformMain(int argc, char** argv, void (*body)());
