// The sysop's keys at the local keyboard, the DOS shell and the replay of a saved screen.
#include "door/console/hotkeys.h"

#include <cstring>

#include "door/console/chat.h"
#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/output.h"
#include "door/io/wait.h"
#include "door/session/door_session.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/exec.h"
#include "platform/pc/program.h"

namespace {

uint8_t shellScreenSave[videoMemorySize];

// Scan codes of the sysop's keys.
enum : uint8_t {
    scanAltD = 0x20,
    scanF6 = 0x40,
    scanF7 = 0x41,
    scanF9 = 0x43,
    scanF10 = 0x44,
    scanHome = 0x47,
};

}  // namespace

void doorTakeEndKey() {
    uint16_t key = 0;
    if (!consolePeekKey(key) || key != static_cast<uint16_t>(scanF9 << 8)) return;
    consoleReadKey();
    consoleReadKey();
    programExit(0, "F9");
}

void hotKeysReset() { std::memset(shellScreenSave, 0, sizeof shellScreenSave); }

uint8_t doorHotKey() {
    uint8_t key = consoleReadKey();
    if (key != 0) return key;
    // A sysop key starts the caller's idle time over, for the output it brings (chat, the
    // shell's messages) as for the wait it restarts.
    doorIdleRestart();
    switch (consoleReadKey()) {
    case scanAltD:
        doorDosShell();
        break;
    case scanF6:
        doorSession.timeLimitMinutes = static_cast<int16_t>(doorSession.timeLimitMinutes - 5);
        doorUpdateStatus(false);
        break;
    case scanF7:
        doorSession.timeLimitMinutes = static_cast<int16_t>(doorSession.timeLimitMinutes + 5);
        doorUpdateStatus(false);
        break;
    case scanF9:
        programExit(0, "F9");
    case scanF10:
        if (!chatActive) doorChat();
        break;
    case scanHome:
        statusHelpShown = !statusHelpShown;
        doorUpdateStatus(true);
        break;
    default:
        break;  // any other extended key is swallowed
    }
    return 0;
}

SavedCallerScreen saveCallerScreen(uint8_t* image) {
    SavedCallerScreen saved{consoleWhereX(), consoleWhereY(), doorGetForeground(), doorGetBackground()};
    screenSaveRect(1, 1, screenColumns, screenRows, image);
    return saved;
}

void replayCallerScreen(const SavedCallerScreen& saved, const uint8_t* image) {
    doorIdleRestart();  // the sysop's shell or chat, however long, was not the caller idling
    doorSetColor(saved.foreground, saved.background);
    doorClearScreen();
    doorReplayScreen(image);
    doorSetColor(saved.foreground, saved.background);
    doorWrite(" \b");
    doorGotoXY(static_cast<int16_t>(saved.x), static_cast<int16_t>(saved.y));
}

void doorDosShell() {
    // Where the door comes back to after the shell. A directory that DOS cannot name (deeper
    // than a DOS path reaches) could not be found again, and the door would go on in the
    // drive's root: it ends with the run-time error instead, before anything is shown.
    uint8_t drive = dosCurrentDrive();
    Text directory;
    requireIo(dosCurrentDirectory(0, directory));

    SavedCallerScreen saved = saveCallerScreen(shellScreenSave);

    doorSetColor(pcYellow, pcBlack);
    doorWriteLn("");
    doorWriteLn("Your sysop has dropped to DOS.....");

    consoleSetTextAttr(pcLightGrey);
    consoleClearWindow();
    consoleWriteLn("Type EXIT to return to the door.....");

    dosSwapVectors();
    dosExec(dosGetEnv("COMSPEC"), Text{});
    dosSwapVectors();

    dosSelectDrive(drive);
    requireIo(dosChangeDirectory(directory));

    screenRestoreRect(1, 1, screenColumns, screenRows, shellScreenSave);
    consoleGotoXY(saved.x, saved.y);
    replayCallerScreen(saved, shellScreenSave);
}

void doorReplayScreen(const uint8_t* image) {
    // Rows 1-22 whole and 78 columns of row 23: the caller's terminal wraps at column 80, and
    // the last cells of its screen are left alone so that it does not scroll.
    constexpr int cells = 22 * screenColumns + screenColumns - 2;
    uint8_t lastAttribute = 0;
    for (int i = 0; i < cells; ++i) {
        uint8_t attribute = image[i * 2 + 1];
        if (doorSession.ansiEnabled && attribute != lastAttribute) {
            lastAttribute = attribute;
            doorWrite(ansiColorSequence(attribute));
        }
        char ch = static_cast<char>(image[i * 2]);
        doorWrite(std::string_view(&ch, 1));
    }
}
