#pragma once
// The sysop's attach tool, the second way to run the binary: `kezboard attach PATH` shows the
// screen of the door listening on PATH (--console=attach:PATH) on this terminal, with the
// same renderer as a local screen, and sends this keyboard's keys to it as the local
// keyboard's; `kezboard attach` alone lists the doors whose sockets are in the console
// directory. Inside the platform only (the start-up runs it).

#include <cstddef>
#include <string_view>

/// `kezboard attach N`: an argument of digits only names node N's socket, directory/nodeN.sock
/// (the name a door gives it by default), into out. False for any other argument (a path).
bool attachNodeSocketPath(std::string_view argument, const char* directory, char* out, size_t capacity);
/// The command line asks for the tool: its first word that is not an option is "attach".
bool attachToolRequested(int argc, char** argv);
/// Runs the tool (argv as given to the program); returns its exit code: 0 after a detach or
/// the door's end, 1 when it cannot attach, 2 for a wrong command line.
int attachToolMain(int argc, char** argv);
