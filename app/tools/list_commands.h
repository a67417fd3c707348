#pragma once
// The sysop's commands for the board list, run from the shell or the BBS's nightly event:
// boards, remove, make, export and import. They run as the door does, on the same PC and
// files, with the same locks, but without a caller or a screen.

/// True when the command line names one of the commands (before any "--", as for attach).
bool listCommandRequested(int argc, char** argv);
/// The commands' own options, for the host's option parser; ends with nullptr.
extern const char* const listCommandOptions[];
/// The program body of a command: reads its command line, does its work, ends the program
/// (0 done, 1 a usage or lock failure, a DOS error number for a file error, told in one line
/// on standard error).
void listCommandMain();
/// Puts every list command's state back as at the program's start (tests, the fuzz target).
void listCommandReset();
