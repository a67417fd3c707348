#pragma once
// Files of fixed-size records (a BBS's user file, say), read by record index.
// Results are DOS error codes (0 = success), as listed in platform/pc/dos_file.h.

#include <cstdint>

#include "platform/pc/text.h"

/// A file of fixed-size records, for reading.
struct RecordFile {
    int handle = -1;
    uint16_t recordSize = 0;
    int32_t position = 0;  // record index of the next read
};
/// Opens an existing file of records of recordSize bytes; readWrite asks for write access
/// too (a read-only file then fails with dosErrAccessDenied, as under DOS).
int16_t recordOpen(RecordFile& f, const Text& path, uint16_t recordSize, bool readWrite);
/// Positions at record `index` (0 = the first); a negative index is an error.
int16_t recordSeek(RecordFile& f, int32_t index);
/// Reads the record at the position into buffer (recordSize bytes); a record that is not
/// there whole gives dosErrDiskRead.
int16_t recordRead(RecordFile& f, void* buffer);
/// Closes the file; one that is not open gives dosErrFileNotOpen.
int16_t recordClose(RecordFile& f);
