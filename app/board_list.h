#pragma once
// The board list file kezboard.lst and the Add command.

#include <string_view>

#include "platform/pc/text.h"

/// The board list in the door's directory (DOS names are not case-sensitive: "KEZBOARD.LST"
/// on the disk is the same file).
constexpr std::string_view boardListFile = "kezboard.lst";
/// The column heading above the boards in List and in every bulletin page.
constexpr std::string_view boardListHeading =
    "BBS Name                        Phone Number    BBS Type       Max Baud   24hr";
/// The rule under the heading: 78 hyphens.
constexpr std::string_view boardListRule =
    "------------------------------------------------------------------------------";

// The widths of the form's answers as the list line holds them.
constexpr int nameWidth = 31;
constexpr int phoneWidth = 14;
constexpr int softwareWidth = 14;
constexpr int baudWidth = 10;
constexpr int hoursWidth = 1;
/// The length of a line the Add form writes.
constexpr int boardEntryLength = 76;

/// A field's place in a board line: its first column (from 1) and its width, blanks that
/// fill it included.
struct BoardColumn {
    int first;
    int width;
};
constexpr BoardColumn boardNameColumn{1, 32};
constexpr BoardColumn boardPhoneColumn{33, 14};
constexpr BoardColumn boardSoftwareColumn{49, 14};
constexpr BoardColumn boardBaudColumn{64, 10};
constexpr BoardColumn boardHoursColumn{76, 1};
/// The widest a list line is shown in a bulletin: the heading's width, 78.
constexpr int boardShownWidth = static_cast<int>(boardListHeading.size());
/// The field of line in column c, as stored (empty past the line's end).
constexpr std::string_view boardColumnOf(std::string_view line, BoardColumn c) {
    auto from = static_cast<size_t>(c.first - 1);
    return from < line.size() ? line.substr(from, static_cast<size_t>(c.width)) : std::string_view{};
}

/// A typed answer as the list stores it: control characters, DEL, every "@" and a "|"
/// before two digits dropped, then cut to width.
Text boardField(const Text& typed, int width);
/// The list line of one board from the form's five answers, already cut by boardField: the
/// name filled to 32, the phone field from the first ten digits of the phone text, the
/// software, the baud and "Y" or "N" in their columns (76 characters, no line end).
Text boardEntry(const Text& name, const Text& phone, const Text& software, const Text& baud, const Text& hours);

/// True when DOS finds the board list in the current directory (any kind of entry counts).
bool boardListExists();
/// Creates the board list at path, empty, unless a list is there already (another node may
/// just have made it): the first boards then go in through the lock like any others.
void boardListCreate(const Text& path);
/// The Add command: the form of five questions, the y/N confirmation, the line appended to
/// the list on "y", then the end-of-command pause.
void addBoardEntry();
