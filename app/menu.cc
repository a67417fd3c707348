// The main program: the sysop test once, then the menu loop until the caller quits.
#include "app/menu.h"

#include <string_view>

#include "app/board_list.h"
#include "app/bulletins.h"
#include "app/listing.h"
#include "app/screen.h"
#include "app/sysop.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "door/session/diagnosis.h"
#include "door/session/door_session.h"
#include "door/session/startup.h"
#include "platform/pc/colour.h"
#include "platform/pc/program.h"

namespace {

bool sysopAccess = false;
bool quitRequested = false;
char menuKey = 0;

/// One command line of a menu: the bracketed key in yellow, the rest of its word in grey.
void writeCommand(std::string_view key, std::string_view rest) {
    doorSetColor(pcYellow, pcBlack);
    doorWrite(indented(28, key));
    doorSetColor(pcLightGrey, pcBlack);
    doorWriteLn(rest);
}

char showMenu(bool withMake) {
    doorClearScreen();
    doorSetColor(pcWhite, pcBlack);
    doorWriteLn(indented(30, "Kez Board List 1.0"));
    doorSetColor(pcLightBlue, pcBlack);
    doorWriteLn(indented(31, "By Kez Software"));
    doorSetColor(pcWhite, pcBlack);
    doorWriteLn("");
    doorWriteLn("");
    doorWriteLn("");
    writeCommand("<L>", "ist Bulletin Boards");
    writeCommand("<A>", "dd Your BBS To The List");
    if (withMake) writeCommand("<M>", "ake Bulletins");
    writeCommand("<Q>", "uit To BBS");
    doorWriteLn("");
    doorSetColor(pcLightMagenta, pcBlack);
    doorWrite(indented(31, "Command Me: "));
    return static_cast<char>(doorReadKey());
}

void sayFarewell() {
    doorWriteLn("");  // ends the prompt line after "Quit"
    doorWriteLn("");
    doorSetColor(pcWhite, pcBlack);
    doorWriteLn(indented(35, "See Ya!"));
    doorWriteLn("");
    doorWriteLn("");
}

}  // namespace

char showSysopMenu() { return showMenu(true); }
char showCallerMenu() { return showMenu(false); }

void kezBoardReset() {
    doorReset();
    sysopReset();
    bulletinsReset();
    sysopAccess = false;
    quitRequested = false;
    menuKey = 0;
}

void kezBoardMain() {
    // Two host files that are one name to DOS: the log says which one the door keeps the boards in.
    doorLogCaseTwins("board list", textOf(boardListFile));
    doorSession.statusMessage = textOf("Use Kez Software!");
    quitRequested = false;
    sysopAccess = isSysop();

    while (!quitRequested) {
        // "local" in lower case on the command line is the sysop's own way into his menu.
        bool sysopMenu = sysopAccess || textEquals(paramStr(2), "local");
        std::string_view keys = sysopMenu ? "ALMQalmq" : "ALQalq";
        do {
            menuKey = sysopMenu ? showSysopMenu() : showCallerMenu();
        } while (keys.find(menuKey) == std::string_view::npos);

        doorSetColor(pcYellow, pcBlack);
        switch (menuKey) {
        case 'Q':
        case 'q':
            doorWrite("Quit");
            pauseAfterEcho();
            sayFarewell();
            programSetEndReason("Q");
            quitRequested = true;
            break;
        case 'A':
        case 'a':
            doorWrite("Add");
            pauseAfterEcho();
            addBoardEntry();
            break;
        case 'L':
        case 'l':
            doorWrite("List");
            pauseAfterEcho();
            listBoards();
            break;
        default:  // M or m, offered in the sysop menu only
            doorWrite("Make");
            pauseAfterEcho();
            makeBulletins();
            break;
        }
    }
}
