#pragma once
// `kezboard check [host options] CONFIG [LOCAL]`: the door's start-up run without a caller,
// to find the mistakes of a set-up before anyone calls. Nothing is opened for writing: no
// wire is opened, no log appended to, no socket made.

/// Runs body as the check's program on the emulated PC, after the host's own items (the
/// host options, the wires as given, the log file, the attach console's directory) are
/// written to standard output, one line each. The program's log lines go to standard output
/// as plain lines (no date, node or process id). The process ends with exit code 0 when the
/// host's items and the program found nothing wrong, 1 when either did, 2 for a host option
/// the door would refuse.
[[noreturn]] void checkMain(int argc, char** argv, void (*body)());
