// Fuzz target for the local ANSI screen: the input is a caller's output, fed byte by byte to
// the emulator in the caller's window (rows 1-23) as door start-up sets it. After every byte
// the cursor must stand inside the window and the status rows 24-25 must be as they were;
// the sequence buffer is a fixed array that the sanitizers watch, and one plain character
// after the input must always bring the emulator back to plain text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/io/ansi_screen.h"
#include "door/session/startup.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/scripted/scripted.h"

namespace {

constexpr int callerRows = 23;
constexpr int statusOffset = videoCellOffset(1, callerRows + 1);
constexpr int statusBytes = videoMemorySize - statusOffset;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "ansi_screen_fuzz: %s\n", what);
    std::abort();
}

void checkCursor() {
    int column = 0, row = 0;
    bool visible = false;
    consoleCursorState(column, row, visible);
    check(column >= 0 && column < screenColumns, "cursor column outside the window");
    check(row >= 0 && row < callerRows, "cursor row outside the window");
    check(consoleWhereX() >= 1 && consoleWhereX() <= screenColumns, "window column outside the window");
    check(consoleWhereY() >= 1 && consoleWhereY() <= callerRows, "window row outside the window");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scriptReset();
    doorReset();
    consoleWindow(1, 1, screenColumns, callerRows);
    // The status rows hold a pattern of every character and attribute the door never draws
    // there by itself, so any write to them shows.
    uint8_t* video = videoAdapterMemory();
    uint8_t status[statusBytes];
    for (int i = 0; i < statusBytes; ++i) status[i] = static_cast<uint8_t>(i * 37 + 11);
    std::memcpy(video + statusOffset, status, statusBytes);

    for (size_t i = 0; i < size; ++i) {
        localAnsiChar(static_cast<char>(data[i]));
        checkCursor();
        check(std::memcmp(video + statusOffset, status, statusBytes) == 0, "a status row was written");
    }
    localAnsiChar('x');
    check(!localAnsiInSequence(), "a plain character did not end the sequence");
    check(std::memcmp(video + statusOffset, status, statusBytes) == 0, "a status row was written");
    return 0;
}
