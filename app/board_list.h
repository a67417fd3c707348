#pragma once
// The board list file kezboard.lst and the Add command.

#include <string_view>

/// The board list in the door's directory (DOS names are not case-sensitive: "KEZBOARD.LST"
/// on the disk is the same file).
constexpr std::string_view boardListFile = "kezboard.lst";
/// The column heading above the boards in List and in every bulletin page.
constexpr std::string_view boardListHeading =
    "BBS Name                        Phone Number    BBS Type       Max Baud   24hr";
/// The rule under the heading: 78 hyphens.
constexpr std::string_view boardListRule =
    "------------------------------------------------------------------------------";

/// True when DOS finds the board list in the current directory (any kind of entry counts).
bool boardListExists();
/// The Add command: the form of five questions, the y/N confirmation, the line appended to
/// the list on "y", then the end-of-command pause.
void addBoardEntry();
