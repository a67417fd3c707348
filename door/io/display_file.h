#pragma once
// Paged display of a text file with the stop / nonstop / continue prompt.

#include "platform/pc/text.h"

/// Writes the text file line by line with doorWriteLn; with pause, the stop / nonstop /
/// continue prompt follows every 24 lines. A file that cannot be opened shows nothing.
void doorDisplayFile(const Text& fileName, bool pause);
