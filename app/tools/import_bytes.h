#pragma once
// Inside the import readers: the bytes of the file as import_readers.cc hands them out, and
// the JSON reader's half (json_reader.cc).

#include <cstdint>
#include <string_view>

#include "app/tools/import_readers.h"

/// The next byte of the file, or -1 at its end; takeByte moves past it.
int importPeekByte();
int importTakeByte();
/// Reading ends for good at the next byte (its line and column), for why.
void importStopHere(std::string_view why);
bool importStopped();
/// The line of the next byte.
int64_t importLineNumber();

/// JSON: the array's opening bracket; the next element as a row.
ImportStep jsonStart();
ImportStep nextJsonRow(ImportRow& row);
