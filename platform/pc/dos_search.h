#pragma once
// The DOS directory search: the first entry that matches a name with wildcards.
// Results are DOS error codes (0 = success), as listed in platform/pc/dos_file.h.

#include <cstdint>

#include "platform/pc/text.h"

/// A directory search result.
struct DosSearchRec {
    uint8_t attr = 0;  // 01h read-only, 02h hidden, 04h system, 08h volume, 10h directory, 20h archive
    uint32_t size = 0;
    Text name;  // as the host spells it
    // What the search looks for, kept for dosFindNext (DOS keeps it in the DTA's reserved part).
    Text pattern;
    uint8_t attrMask = 0;
};
/// DOS function 4Eh: the first entry that matches pattern (its last component may hold
/// "*" and "?"; letters match either case) and whose attributes are allowed by attrMask
/// (ordinary files always match). No match: dosErrFileNotFound or dosErrNoMoreFiles.
int16_t dosFindFirst(const Text& pattern, uint8_t attrMask, DosSearchRec& found);
/// DOS function 4Fh: the next match of the search dosFindFirst began in `found` (the matches
/// come in byte order of their names). No more: dosErrNoMoreFiles.
int16_t dosFindNext(DosSearchRec& found);
