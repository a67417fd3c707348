#pragma once
// The main program: the sysop test, then the menus until the caller quits.

/// The program body after door start-up: the status line's text, the sysop test, then the
/// menu loop until Q.
void kezBoardMain();
/// Draws the sysop's menu (with Make) on a cleared screen and returns the key read.
char showSysopMenu();
/// Draws the caller's menu (without Make) on a cleared screen and returns the key read.
char showCallerMenu();
/// Test-only: puts the door (doorReset) and the menu's state back to their load-time defaults.
void kezBoardReset();
