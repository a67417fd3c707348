#pragma once
// The Make command: paged plain and ANSI bulletins from the board list.

#include <cstdint>

/// The Make command: asks the bulletin number and whether to add ANSI colour, writes the
/// bulletins, then the end-of-command pause.
void makeBulletins();
/// Counts the board list's lines under "Calculating Page Breaks" and returns the pages of 19
/// boards they fill; a list that cannot be read ends the door with the run-time error.
int32_t countBulletinPages();
/// Writes bulletN.bbs (N = number) in the BBS's display directory: `pages` pages of plain text.
void writeAsciiBulletin(int32_t pages, int16_t number);
/// Writes bulletN.ans beside it: the same pages with ANSI colour in the page lines and headings.
void writeAnsiBulletin(int32_t pages, int16_t number);
/// Part of kezBoardReset: no list held, nothing counted or written.
void bulletinsReset();
