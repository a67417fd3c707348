// Chat: the sysop and the caller type to each other on one shared screen.
#include "door/console/chat.h"

#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/output.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/program.h"

bool chatActive = false;
uint8_t chatScreenSave[4000];

static int32_t secondsOfDay() {
    TimeOfDay t = dosGetTime();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

static void writeChar(char ch) { doorWrite(std::string_view(&ch, 1)); }

// One typed character from either side: Enter leaves an empty line, a blank or a backspace
// goes on as it is, anything else is written with word wrap.
static void chatTyped(uint8_t ch) {
    if (ch == 13) {
        doorWriteLn("");
        doorWriteLn("");
    } else if (ch == 32 || ch == 8) {
        writeChar(static_cast<char>(ch));
    } else {
        chatWrapChar(static_cast<char>(ch));
    }
}

void doorChat() {
    chatActive = true;
    int32_t lastRefresh = secondsOfDay();
    SavedCallerScreen saved = saveCallerScreen(chatScreenSave);

    doorSetColor(13, 0);
    doorWriteLn("");
    doorWriteLn("Chat mode entered..........");
    doorWriteLn("");

    for (;;) {
        if (doorSession.baudRate != 0 && !serialCarrier()) programExit(0);

        int32_t now = secondsOfDay();
        int32_t elapsed = now >= lastRefresh ? now - lastRefresh : now + 86400 - lastRefresh;
        if (elapsed > 60) {
            doorUpdateStatus(false);
            lastRefresh = secondsOfDay();
        }

        if (consoleKeyPressed()) {
            doorSetColor(15, 0);
            uint8_t key = doorHotKey();
            if (key == 27) break;
            if (key != 0) chatTyped(key);
        }

        if (doorSession.baudRate != 0 && serialCharReady()) {
            doorSetColor(11, 0);
            chatTyped(serialReadChar());
        }
    }

    chatActive = false;
    doorSetColor(13, 0);
    doorWriteLn("");
    doorWriteLn("Chat mode ended..........");
    pauseMs(1000);
    replayCallerScreen(saved, chatScreenSave);
}

void chatWrapChar(char ch) {
    if (consoleWhereX() != 80) {
        writeChar(ch);
        return;
    }
    // The cursor stands after the 79th character of its line: carry the unfinished word over.
    int left, top, right, bottom;
    consoleGetWindow(left, top, right, bottom);
    int16_t row = static_cast<int16_t>(top + consoleWhereY() - 1);
    uint8_t line[79 * 2];
    screenSaveRect(1, row, 79, row, line);
    int blankColumn = 0;
    for (int column = 79; column >= 2; --column) {
        if (line[(column - 1) * 2] == ' ') {
            blankColumn = column;
            break;
        }
    }
    if (blankColumn == 0) {
        writeChar(ch);
        return;
    }
    int wordLength = 79 - blankColumn;
    for (int i = 0; i < wordLength; ++i) doorWrite("\b \b");
    doorWriteLn(" ");
    for (int column = blankColumn + 1; column <= 79; ++column) writeChar(static_cast<char>(line[(column - 1) * 2]));
    writeChar(ch);
}
