#pragma once
// The Make command: paged plain and ANSI bulletins from the board list.

#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

/// The Make command: asks the bulletin number and whether to add ANSI colour, writes the
/// bulletins, then the end-of-command pause.
void makeBulletins();
/// What Make does once it has its answers: the shared lock on the list, the page count, the
/// plain bulletin N and, with ansi, the ANSI one, each with its line on the console. Returns
/// the log's line of it; a file error ends the program with the run-time error.
Text makeNumberedBulletins(int16_t number, bool ansi);
/// Counts the board list's lines under "Calculating Page Breaks" and returns the pages of 19
/// boards they fill; a list that cannot be read ends the door with the run-time error.
int32_t countBulletinPages();
/// Writes bulletN.bbs (N = number) in the BBS's display directory: `pages` pages of plain text.
void writeAsciiBulletin(int32_t pages, int16_t number);
/// Writes bulletN.ans beside it: the same pages with ANSI colour in the page lines and headings.
void writeAnsiBulletin(int32_t pages, int16_t number);
/// A Make or a list command killed while it wrote leaves its temporary file (KB??????.TMP)
/// behind in directory (a DOS path ending in its separator, or empty for the current one).
/// One whose program no longer runs is removed, with a line in the log naming command; those
/// of this run and of running programs stay.
void removeStaleTemporaries(const Text& directory, std::string_view command);
/// Part of kezBoardReset: no list held, nothing counted or written.
void bulletinsReset();
