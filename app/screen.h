#pragma once
// What the menu and its commands share on the caller's screen: lines set in with blanks, the
// short pause after an echo, and the end-of-command pause.

#include <string_view>

#include "platform/pc/text.h"

/// Appends `count` blanks to text (none when count is 0 or less).
void appendBlanks(Text& text, int count);
/// `blanks` blanks followed by text: the menus and the forms set their lines in this way.
Text indented(int blanks, std::string_view text);
/// The 250 ms pause after a command's name or an answer is echoed, so that the caller sees it
/// before the screen changes.
void pauseAfterEcho();
/// The end-of-command pause: an empty line, "Press <ENTER> for Menu..." in light blue, then a
/// line read up to ENTER and thrown away.
void pressEnterForMenu();
