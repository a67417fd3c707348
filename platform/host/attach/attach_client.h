#pragma once
// The sysop's attach client, the second way to run the binary: `kezboard attach PATH` shows the
// screen of the door listening on PATH (--console=attach:PATH) on this terminal, with the
// same renderer as a local screen, and sends this keyboard's keys to it as the local
// keyboard's; `kezboard attach` alone lists the doors whose sockets are in the console
// directory. Inside the platform only (the start-up runs it).

#include <cstddef>
#include <string_view>

/// `kezboard attach N`: an argument of digits only names node N's socket, directory/nodeN.sock
/// (the name a door gives it by default), into out. False for any other argument (a path).
bool attachNodeSocketPath(std::string_view argument, const char* directory, char* out, size_t capacity);
/// Runs the attach client (argv as given to the program, "attach" its command word); returns
/// its exit code: 0 after a detach or the door's end, 1 when it cannot attach, 2 for a wrong
/// command line.
int attachClientMain(int argc, char** argv);
