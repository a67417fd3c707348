// Chat: the sysop and the caller type to each other on one shared screen.
#include "door/console/chat.h"

#include <cstring>

#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/output.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"
#include "platform/pc/clock.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"
#include "platform/pc/program.h"

bool chatActive = false;

namespace {

uint8_t chatScreenSave[videoMemorySize];

// The status area is brought up to date when more seconds than this pass without a refresh.
constexpr int32_t refreshPeriod = 60;

void writeChar(char ch) { doorWrite(std::string_view(&ch, 1)); }

// One typed character from either side: Enter leaves an empty line, a blank goes on as it
// is, Backspace (BS, or the DEL of today's terminals) rubs out the character before the cursor
// on both screens, a control a terminal would act on is left out, anything else is written
// with word wrap.
void chatTyped(uint8_t ch) {
    if (ch == 13) {
        doorWriteLn("");
        doorWriteLn("");
    } else if (ch == 32) {
        writeChar(static_cast<char>(ch));
    } else if (ch == 8 || ch == 127) {
        doorWriteBackspace();
    } else if (doorEchoShows(ch)) {
        chatWrapChar(static_cast<char>(ch));
    }
}

}  // namespace

void chatReset() {
    chatActive = false;
    std::memset(chatScreenSave, 0, sizeof chatScreenSave);
}

void doorChat() {
    chatActive = true;
    int32_t lastRefresh = doorSecondsOfDay();
    SavedCallerScreen saved = saveCallerScreen(chatScreenSave);

    doorSetColor(pcLightMagenta, pcBlack);
    doorWriteLn("");
    doorWriteLn("Chat mode entered..........");
    doorWriteLn("");

    for (;;) {
        if (doorSession.baudRate != 0 && !serialCarrier()) programExit(0, "hang-up");

        if (doorSecondsBetween(lastRefresh, doorSecondsOfDay()) > refreshPeriod) {
            doorUpdateStatus(false);
            lastRefresh = doorSecondsOfDay();
        }

        if (consoleKeyPressed()) {
            doorSetColor(pcWhite, pcBlack);
            uint8_t key = doorHotKey();
            if (key == 27) break;
            if (key != 0) chatTyped(key);
        }

        if (doorSession.baudRate != 0 && serialCharReady()) {
            doorSetColor(pcLightCyan, pcBlack);
            chatTyped(serialReadChar());
        }
    }

    chatActive = false;
    doorSetColor(pcLightMagenta, pcBlack);
    doorWriteLn("");
    doorWriteLn("Chat mode ended..........");
    pauseMs(1000);
    replayCallerScreen(saved, chatScreenSave);
}

void chatWrapChar(char ch) {
    if (consoleWhereX() != screenColumns) {
        writeChar(ch);
        return;
    }
    // The cursor stands after the 79th character of its line: carry the unfinished word over.
    constexpr int16_t written = screenColumns - 1;  // the columns before the cursor
    int left, top, right, bottom;
    consoleGetWindow(left, top, right, bottom);
    int16_t row = static_cast<int16_t>(top + consoleWhereY() - 1);
    uint8_t line[written * 2];
    screenSaveRect(1, row, written, row, line);
    int blankColumn = 0;
    for (int column = written; column >= 2; --column) {
        if (line[(column - 1) * 2] == ' ') {
            blankColumn = column;
            break;
        }
    }
    if (blankColumn == 0) {
        writeChar(ch);
        return;
    }
    int wordLength = written - blankColumn;
    for (int i = 0; i < wordLength; ++i) doorWrite("\b \b");
    doorWriteLn(" ");
    for (int column = blankColumn + 1; column <= written; ++column)
        writeChar(static_cast<char>(line[(column - 1) * 2]));
    writeChar(ch);
}
