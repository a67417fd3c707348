#pragma once
// Paged display of a text file with the stop / nonstop / continue prompt.

#include "platform/text.h"

void doorDisplayFile(const Text& fileName, bool pause);
