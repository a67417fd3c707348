// Time accounting and the sysop's status area on screen rows 24 and 25. The area is drawn
// straight on the local console, outside the caller's window, and never reaches the modem.
#include "door/console/status.h"

#include "door/session/door_session.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"

bool statusHelpShown = false;

namespace {

int16_t savedCursorShape = -1;  // -1: not read yet

constexpr uint8_t statusAttr = 0x70;  // black on light grey
constexpr int32_t secondsPerDay = 86400;

// Seconds since midnight of a time of day (the hundredths do not count).
int32_t secondsOfDay(const TimeOfDay& time) { return time.hour * 3600 + time.minute * 60 + time.second; }

// Writes text at column, row of the status window (rows 24-25), cut at the end of its row.
// The bottom right cell of the screen is stored directly: written through the console it
// would scroll the status window and lose its first row.
void statusWrite(int column, int row, std::string_view text) {
    consoleGotoXY(column, row);
    for (char c : text) {
        int x = consoleWhereX();
        int y = consoleWhereY();
        if (x == screenColumns && y == 2) {
            int x1, y1, x2, y2;
            consoleGetWindow(x1, y1, x2, y2);
            uint8_t* cell = videoMemoryAt(doorSession.videoSegment) + videoCellOffset(x1 + x - 1, y1 + y - 1);
            cell[0] = static_cast<uint8_t>(c);
            cell[1] = consoleTextAttr();
            return;
        }
        consoleWriteChar(c);
        if (consoleWhereY() != y) return;
    }
}

void statusWrite(int column, int row, const Text& text) { statusWrite(column, row, textView(text)); }

// label followed by number right-aligned in three columns (wider when it needs more).
Text figure(std::string_view label, int16_t number) {
    Text digits = textOfNumber(number);
    Text out = textOf(label);
    for (int pad = 3 - digits.length; pad > 0; --pad) textAppendChar(out, ' ');
    textAppend(out, digits);
    return out;
}

void drawCallerPage() {
    Text name = doorSession.userName;
    textAppendChar(name, ' ');
    statusWrite(2, 1, name);
    if (doorSession.statusMessage.length > 0) {
        statusWrite(40 - doorSession.statusMessage.length / 2, 1, doorSession.statusMessage);
    }
    statusWrite(66, 1, figure("Time On  : ", doorMinutesOn()));

    Text security = textOf("Security Level: ");
    textAppend(security, textOfNumber(doorSession.securityLevel));
    statusWrite(2, 2, security);
    statusWrite(33, 2, "[HOME] For Help");
    Text connection = textOf("(");
    if (doorSession.baudRate != 0) {
        textAppend(connection, textOfNumber(doorSession.baudRate));
    } else {
        textAppend(connection, "LOCAL");
    }
    textAppendChar(connection, ')');
    statusWrite(55 - connection.length / 2, 2, connection);
    statusWrite(66, 2, figure("Time Left :", doorTimeLeft()));
}

void drawHelpPage() {
    statusWrite(2, 1, "[F6] Take 5 Minutes");
    statusWrite(30, 1, "[ALT]+[D] Drop To DOS");
    statusWrite(65, 1, "[F9] Quit Door");
    statusWrite(2, 2, "[F7] Give 5 Minutes");
    statusWrite(30, 2, "[F10] Chat Mode");
}

void readCursorShapeOnce() {
    if (savedCursorShape == -1) savedCursorShape = static_cast<int16_t>(biosGetCursorShape());
}

}  // namespace

int32_t doorSecondsOfDay() { return secondsOfDay(dosGetTime()); }

int32_t doorSecondsBetween(int32_t earlier, int32_t later) {
    return later >= earlier ? later - earlier : later + secondsPerDay - earlier;
}

int16_t doorMinutesOn() {
    int32_t now = doorSecondsOfDay();
    TimeOfDay start{doorSession.startHour, doorSession.startMinute, doorSession.startSecond};
    return static_cast<int16_t>(doorSecondsBetween(secondsOfDay(start), now) / 60);
}

int16_t doorTimeLeft() { return static_cast<int16_t>(doorSession.timeLimitMinutes - doorMinutesOn()); }

void doorUpdateStatus(bool clearFirst) {
    if (!doorSession.statusLineEnabled) return;
    hideCursor();
    int x = consoleWhereX();
    int y = consoleWhereY();
    uint8_t attr = consoleTextAttr();

    consoleWindow(1, 24, 80, 25);
    consoleSetTextAttr(statusAttr);
    if (clearFirst) consoleClearWindow();
    if (statusHelpShown) {
        drawHelpPage();
    } else {
        drawCallerPage();
    }

    consoleWindow(1, 1, 80, 23);
    consoleGotoXY(x, y);
    consoleSetTextAttr(attr);
    showCursor();
}

void statusReset() {
    statusHelpShown = false;
    savedCursorShape = -1;
}

void hideCursor() {
    readCursorShapeOnce();
    biosSetCursorShape(0x2000);
}

void showCursor() {
    readCursorShapeOnce();
    biosSetCursorShape(static_cast<uint16_t>(savedCursorShape));
}
