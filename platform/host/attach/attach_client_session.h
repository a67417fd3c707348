#pragma once
// The attach client's attached session (attach_client_session.cc), as the program around it
// (attach_client.cc) starts and ends it. Inside the attach client only.

#include <termios.h>

#include <csignal>
#include <cstdint>

#include "platform/host/attach/attach_protocol.h"
#include "platform/host/term/key_decoder.h"
#include "platform/host/term/renderer.h"
#include "platform/pc/console.h"

enum class AttachOutcome : uint8_t { going, detached, doorEnded, doorGone };

struct AttachClient {
    int fd = 0;
    AttachReader in;
    uint8_t cells[videoMemorySize] = {};
    RendererScreen screen;
    bool screenMode = false;  // the renderer shows the door's screen (not the shell's bytes)
    bool shellRunning = false;
    termios shellModes{};         // this terminal's modes before the shell's raw mode
    bool shellModesKept = false;  // read: they are put back (never a mode that was not read)
    bool escaped = false;         // Ctrl-] came: the next key answers the menu
    KeyDecoder decoder;
    char doorName[64] = {};  // "the door on node 3", for the client's messages
    char hint[320] = {};     // the escape key and the door, below the screen and in the title
    char endReason[256] = {};
    int lastRows = 0, lastColumns = 0;
};

extern AttachClient attachClient;
/// An end signal (SIGHUP, SIGTERM, SIGINT, SIGQUIT) leaves its request here and a byte in the
/// pipe, which the session's poll watches.
extern volatile sig_atomic_t attachEndRequested;
extern int attachEndPipe[2];
/// Installs the end signals' handler (the pipe made before), and ignores SIGPIPE.
void attachWatchEndSignals();

/// This terminal's size, else the PC's 25 x 80.
void attachTerminalSize(int& rows, int& columns);
/// Tells the door the window's size when it changed.
void attachSendWindowSize(int rows, int columns);
/// The terminal's title (nullptr: the title from before, where the terminal keeps a stack).
void attachSetTitle(const char* text);
/// A note on the row below the screen while the shell runs (nullptr: the row as it was).
void attachShellNote(const char* text);
/// The whole terminal scrolls again (the shell had the window's rows).
void attachResetScrolling();
/// Acts on the whole messages the door has sent.
AttachOutcome attachTakeDoorMessages();
/// The attached session until it ends: the door's messages, this terminal's keys, the end signals.
AttachOutcome attachClientLoop();
