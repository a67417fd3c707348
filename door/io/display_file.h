#pragma once
// Paged display of a text file with the stop / nonstop / continue prompt.

#include "platform/pc/text.h"

void doorDisplayFile(const Text& fileName, bool pause);
