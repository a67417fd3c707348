// Door start-up and the exit handler that undoes it at every end of the program.
#include "door/session/startup.h"

#include "door/console/chat.h"
#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/file_lock.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "door/io/serial.h"
#include "door/io/wait.h"
#include "door/session/config.h"
#include "door/session/diagnosis.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "door/session/wiring.h"
#include "platform/pc/clock.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"
#include "platform/pc/program.h"

void doorStartup() {
    // First, so that a start-up error in the configuration or the drop file still ends
    // with the status rows cleared.
    programSetExitHandler(doorShutdown);
    if (biosVideoMode() == 7) doorSession.videoSegment = 0xB000;  // monochrome adapter

    doorReadConfig();
    programSetCaller(doorSession.userName);  // for the sysop's list of running doors

    const Text& name = doorSession.userName;
    int blank = 0;
    while (blank < name.length && name.chars[blank] != ' ') ++blank;
    doorSession.firstName = textOf(textView(name).substr(0, static_cast<size_t>(blank)));

    // The caller's line before the port is claimed: the BBS's handle taken on as COM1, then
    // the sysop told of whatever does not fit the drop file, before the first screen.
    doorWireDropFileHandle();
    doorLogStart();
    doorCheckWiring();

    // A modem whose port rate is locked talks to the UART at the locked rate, whatever the
    // caller connected at; the caller's rate still decides local or remote.
    serialOpen(doorSession.comPort);
    serialConfigure(doorSession.lockedBaud != 0 ? doorSession.lockedBaud : doorSession.baudRate, 8, 0, 1);
    // The caller's line is the door's as a terminal is a Unix program's: when the call ends,
    // wherever the door is, it ends as on SIGHUP. A caller at the local keyboard has no call.
    if (doorSession.baudRate != 0) programSetControllingLine(doorSession.comPort);

    TimeOfDay now = dosGetTime();
    doorSession.startHour = now.hour;
    doorSession.startMinute = now.minute;
    doorSession.startSecond = now.second;

    consoleSetCheckSnow(false);
    consoleSetTextAttr(pcLightGrey);
    consoleWindow(1, 1, screenColumns, screenRows);
    consoleClearWindow();
    consoleWindow(1, 1, screenColumns, 23);  // the caller's area; rows 24 and 25 are the status area
    doorUpdateStatus(true);
}

void doorShutdown() {
    serialStopWaiting();                 // a caller who holds the line (XOFF, not reading) cannot hold the end
    doorSetColor(pcLightGrey, pcBlack);  // in a remote session the last thing the caller receives
    serialClose();                       // DTR stays raised: the BBS, not the door, hangs up
    consoleSetTextAttr(pcLightGrey);
    consoleWindow(1, 24, screenColumns, screenRows);
    consoleClearWindow();
}

void doorReset() {
    doorSessionReset();
    configReset();
    diagnosisReset();
    dropFilesReset();
    serialReset();
    doorWaitReset();
    doorSetLockWaitStep(nullptr);
    localAnsiReset();
    inputReset();
    statusReset();
    chatReset();
    hotKeysReset();
}
