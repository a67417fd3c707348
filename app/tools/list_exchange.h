#pragma once
// The board list in the formats other programs read: export to CSV, JSON or a web page,
// import from CSV or JSON.

#include <string_view>

#include "platform/pc/text.h"

/// The export command: the visible list in format ("csv", "json" or "html") as UTF-8, on
/// standard output or into the file (written beside it and renamed into place). Ends the
/// program.
[[noreturn]] void exportBoards(std::string_view format, const Text* file);
/// The import command: the boards of file (format "csv" or "json") whose phone is not on
/// the list yet, built as the Add form builds them and appended under the exclusive lock in
/// one piece; dryRun tells what it would add and changes nothing. Ends the program.
[[noreturn]] void importBoards(std::string_view format, const Text& file, bool dryRun);
