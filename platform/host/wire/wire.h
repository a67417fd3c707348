#pragma once
// Host endpoints wired to the emulated serial ports: a telnet or raw socket, standard input
// and output, an inherited descriptor, or a real serial device (--com1= to --com4=).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/comm_ports.h"

struct pollfd;
struct PollSource;
struct LineOps;

/// Takes --comN=WIRE (port 1-4). Returns false, with a reason in error, when WIRE is malformed.
bool wireConfigure(int port, std::string_view wire, char* error, size_t errorCapacity);
/// A port is wired to standard input and output (the local console is then none unless
/// --console=tty asks for the controlling terminal).
bool wireUsesStdio();
/// A wire waits as it opens (a caller to accept, a connection, the terminal's answer to the
/// character-set probe): the attach console's socket is made before, to be served meanwhile.
bool wireWaitsAtOpen();
/// Standard error is the caller's line too: a port is wired to stdio and descriptor 2 is the
/// same file or terminal as standard input or output (a BBS that runs its doors on the
/// caller's pseudo-terminal). What the door tells the sysop must not go there.
bool wireStandardErrorIsCaller();
/// Opens the configured wires before the program starts (listen: accepts one caller).
/// Returns false, with a reason in error, when one cannot be opened (a terminal that will not
/// go into raw mode among them); the wires opened before it are closed again.
bool wireOpenAll(char* error, size_t errorCapacity);
/// The wires in the host's waits (wireOpenAll and wireAttachHandle register them): the
/// descriptors to watch, what arrived taken in and what can go sent, the lines' own timers
/// (a minute without output taken, a device's modem lines).
extern const PollSource wirePollSource;
/// A listen: wire waits for its caller to dial in (the attach console's list tells it); set
/// around the accept.
bool wireWaitingForCaller();
void wireSetWaitingForCaller(bool waiting);
/// Sends buffered output (at waits and pauses).
void wireFlushAll();
/// While the program runs without waiting: every wire reads what has arrived and checks its
/// line, each at most every few milliseconds.
void wireProbeAll();
/// Program end: sends what is left (bounded), restores terminal modes, closes.
void wireCloseAll();
/// The line an open wire attached to port (1-4) and its context; nullptr when none (for tests).
const LineOps* wireLine(int port, void** context);

/// What port (1-4) is wired to, as the command line gave it ("--com1=stdio") or as the BBS
/// handed it over; false when the port is not wired.
bool wireDescribe(int port, char* text, size_t capacity);
/// The terminal the local screen is on (its input descriptor), or -1: a handle on that
/// terminal is never taken as the caller's line.
void wireSetConsoleTerminal(int fd);
/// True when both descriptors are the same terminal device.
bool wireSameTerminal(int fd, int other);

/// Wires port (1-4), after start, to descriptor fd that the BBS handed over open: a telnet
/// connection it has negotiated (no offers of the door's own) or a serial device (raw mode,
/// speed and framing, modem lines, as a device path). The command line's wire for the port
/// wins (alreadyWired). refused: fd is the local screen's terminal; unusable: fd is neither a
/// socket nor a terminal (a file, /dev/null). The descriptor is not closed at the end: it
/// belongs to the BBS. A reason goes to error for failed, refused and unusable.
HandleAttach wireAttachHandle(int port, int fd, bool telnet, char* error, size_t errorCapacity);
