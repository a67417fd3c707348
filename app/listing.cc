// The List command: the board list under its title and column heading, paged.
#include "app/listing.h"

#include "app/menu.h"
#include "door/io/display_file.h"
#include "door/io/output.h"

void listBoards() {
    doorClearScreen();
    doorSetColor(13, 0);
    doorWriteLn("Try These Other Fine Bulletin Boards:");
    doorWriteLn("");
    doorSetColor(14, 0);
    doorWriteLn("BBS Name                        Phone Number    BBS Type       Max Baud   24hr");
    doorWriteLn("------------------------------------------------------------------------------");
    doorSetColor(7, 0);
    // A missing list shows nothing: the paged display skips a file it cannot open.
    doorDisplayFile(textOf("kezboard.lst"), true);
    pressEnterForMenu();
}
