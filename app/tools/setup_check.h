#pragma once
// `kezboard check`: the door's start-up without a caller, one line for each thing it needs.

/// The check's program: reads the configuration file, the drop file (unless LOCAL is
/// given), the sysop level, the wiring, the board list and the display directory with the
/// door's own readers, writing one line for each to the log ("ok" or what is wrong), then a
/// result line. Ends with exit code 0 when the door would start its session, 1 otherwise;
/// a start-up error ends the check at its item, the items after it unchecked. Writes no file.
void kezBoardCheck();
