// The screen pieces the menu and its commands share.
#include "app/screen.h"

#include "door/io/input.h"
#include "door/io/output.h"
#include "platform/pc/clock.h"
#include "platform/pc/colour.h"

namespace {

constexpr uint16_t echoPauseMs = 250;

}  // namespace

void appendBlanks(Text& text, int count) {
    for (int i = 0; i < count; ++i) textAppendChar(text, ' ');
}

Text indented(int blanks, std::string_view text) {
    Text line;
    appendBlanks(line, blanks);
    textAppend(line, text);
    return line;
}

void pauseAfterEcho() { pauseMs(echoPauseMs); }

void pressEnterForMenu() {
    doorWriteLn("");
    doorSetColor(pcLightBlue, pcBlack);
    // The blanks count from column 1 because the line end above has closed the line the command
    // left; the 25-character prompt then fills columns 27 to 51, near the middle of an 80-column
    // row.
    doorWrite(indented(26, "Press <ENTER> for Menu..."));
    doorReadLine();
}
