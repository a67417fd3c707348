#pragma once
// The List command.

void listBoards();
