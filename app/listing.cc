// The List command: the board list under its title and column heading, paged.
#include "app/listing.h"

#include "app/board_list.h"
#include "app/screen.h"
#include "door/io/display_file.h"
#include "door/io/output.h"
#include "platform/pc/colour.h"

void listBoards() {
    doorClearScreen();
    doorSetColor(pcLightMagenta, pcBlack);
    doorWriteLn("Try These Other Fine Bulletin Boards:");
    doorWriteLn("");
    doorSetColor(pcYellow, pcBlack);
    doorWriteLn(boardListHeading);
    doorWriteLn(boardListRule);
    doorSetColor(pcLightGrey, pcBlack);
    // A missing list shows nothing: the paged display skips a file it cannot open.
    doorDisplayFile(textOf(boardListFile), true);
    pressEnterForMenu();
}
