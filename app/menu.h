#pragma once
// The main program: the sysop test, the menus and the end-of-command pause.

extern bool sysopAccess;
extern bool quitRequested;
extern char menuKey;

/// The program body after door start-up.
void kezBoardMain();
char showSysopMenu();
char showCallerMenu();
void pressEnterForMenu();
