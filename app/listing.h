#pragma once
// The List command.

/// The List command: the title, the column heading, the board list paged, then the
/// end-of-command pause.
void listBoards();
