#pragma once
// The door's side of the sysop's attach console (--console=attach:PATH): a Unix-domain socket
// on which one sysop at a time attaches with `kezboard attach`. The door sends the PC's screen
// (video memory and cursor) whenever it changed and the client has drawn the last one, and puts
// the client's keys into the BIOS keyboard buffer; nothing attached, it only watches the socket.
// Inside the platform only (the real host backend calls it at its waits). The socket file is
// attach_socket.h's, the shell on a pseudo-terminal attach_shell.h's.

#include <cstdint>

struct PollSource;

/// The attach console in the host's waits (attachConfigure registers it): its descriptors,
/// asked for before each wait, send the screen first when it changed and the client has
/// drawn the last one (the first asking makes the socket; when that fails the door ends with
/// the reason and exit code 2); after the wait it accepts, answers and reads the client and
/// sends what can go; its timer is a connection that has not said who it is.
extern const PollSource attachPollSource;
/// Sends the screen when it changed and the client has drawn the last one.
void attachSendScreen();
/// Moves keys that came from the client into the BIOS keyboard buffer as it empties.
void attachRefill();
/// Program end: tells the client, closes every connection and removes the socket.
void attachClose();
