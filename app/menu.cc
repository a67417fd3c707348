// The main program: the sysop test once, then the menu loop until the caller quits.
#include "app/menu.h"

#include <string_view>

#include "app/board_list.h"
#include "app/bulletins.h"
#include "app/listing.h"
#include "app/sysop.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "door/session/door_session.h"
#include "platform/pc/clock.h"
#include "platform/pc/program.h"

bool sysopAccess = false;
bool quitRequested = false;
char menuKey = 0;

// The short pause after a command's name is echoed, so the caller sees it before the screen clears.
constexpr uint16_t commandEchoMs = 250;

/// `blanks` blanks followed by text: the menus centre their lines with leading blanks.
static Text indented(int blanks, std::string_view text) {
    Text line;
    for (int i = 0; i < blanks; ++i) textAppendChar(line, ' ');
    textAppend(line, text);
    return line;
}

/// One command line of a menu: the bracketed key in yellow, the rest of its word in grey.
static void writeCommand(std::string_view key, std::string_view rest) {
    doorSetColor(14, 0);
    doorWrite(indented(28, key));
    doorSetColor(7, 0);
    doorWriteLn(rest);
}

static char showMenu(bool withMake) {
    doorClearScreen();
    doorSetColor(15, 0);
    doorWriteLn(indented(30, "Kez Board List 1.0"));
    doorSetColor(9, 0);
    doorWriteLn(indented(31, "By Kez Software"));
    doorSetColor(15, 0);
    doorWriteLn("");
    doorWriteLn("");
    doorWriteLn("");
    writeCommand("<L>", "ist Bulletin Boards");
    writeCommand("<A>", "dd Your BBS To The List");
    if (withMake) writeCommand("<M>", "ake Bulletins");
    writeCommand("<Q>", "uit To BBS");
    doorWriteLn("");
    doorSetColor(13, 0);
    doorWrite(indented(31, "Command Me: "));
    return static_cast<char>(doorReadKey());
}

char showSysopMenu() { return showMenu(true); }
char showCallerMenu() { return showMenu(false); }

void pressEnterForMenu() {
    doorWriteLn("");
    doorSetColor(9, 0);
    doorWrite(indented(26, "Press <ENTER> for Menu..."));
    doorReadLine();
}

static void sayFarewell() {
    doorWriteLn("");  // ends the prompt line after "Quit"
    doorWriteLn("");
    doorSetColor(15, 0);
    doorWriteLn(indented(35, "See Ya!"));
    doorWriteLn("");
    doorWriteLn("");
}

void kezBoardMain() {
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

        doorSetColor(14, 0);
        switch (menuKey) {
        case 'Q':
        case 'q':
            doorWrite("Quit");
            pauseMs(commandEchoMs);
            sayFarewell();
            quitRequested = true;
            break;
        case 'A':
        case 'a':
            doorWrite("Add");
            pauseMs(commandEchoMs);
            addBoardEntry();
            break;
        case 'L':
        case 'l':
            doorWrite("List");
            pauseMs(commandEchoMs);
            listBoards();
            break;
        default:  // M or m, offered in the sysop menu only
            doorWrite("Make");
            pauseMs(commandEchoMs);
            makeBulletins();
            break;
        }
    }
}
