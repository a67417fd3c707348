#pragma once
// The board list file kezboard.lst and the Add command.

bool boardListExists();
void addBoardEntry();
