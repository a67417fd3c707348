#pragma once
// The Make command: paged plain and ANSI bulletins from the board list.

#include <cstdint>

#include "platform/pc/text.h"

/// The Make command: asks the bulletin number and whether to add ANSI colour, writes the
/// bulletins, then the end-of-command pause.
void makeBulletins();
/// What Make does once it has its answers: the shared lock on the list, the page count, the
/// plain bulletin N and, with ansi, the ANSI one, each with its line on the console, then both
/// put in place of the old ones. Returns the log's line of it; a file error ends the program
/// with the run-time error, and leaves the old bulletins.
Text makeNumberedBulletins(int16_t number, bool ansi);
/// Counts the board list's lines under "Calculating Page Breaks" and returns the pages of 19
/// boards they fill; a list that cannot be read ends the door with the run-time error.
int32_t countBulletinPages();
/// Writes bulletN.bbs (N = number) in the BBS's display directory, `pages` pages of plain text,
/// into its new file; makeNumberedBulletins puts it in place.
void writeAsciiBulletin(int32_t pages, int16_t number);
/// Writes bulletN.ans beside it: the same pages with ANSI colour in the page lines and headings.
void writeAnsiBulletin(int32_t pages, int16_t number);
/// The path of bulletin N in the BBS's display directory: bulletN.bbs, or (ansi) bulletN.ans.
Text bulletinPath(int16_t number, bool ansi);
/// Part of kezBoardReset: no list held, nothing counted or written.
void bulletinsReset();
