#pragma once
// Files read and written as raw bytes (the run-time's untyped files, BlockRead and BlockWrite):
// every byte as it is stored, Ctrl-Z and line ends included, for a program that copies a file
// it does not own. Results are DOS error codes (0 = success), as listed in platform/pc/dos_file.h.

#include <cstddef>
#include <cstdint>

#include "platform/pc/text.h"

/// A file open for raw bytes. Plain record; closed is handle -1, as a default-initialised one
/// is.
struct BlockFile {
    int handle = -1;
};

/// Opens an existing file for reading.
int16_t blockOpenRead(BlockFile& f, const Text& path);
/// A new file that is to take the place of `path` once complete (dosCreateReplacement), open
/// for writing.
int16_t blockCreateReplacement(BlockFile& f, const Text& path);
/// DOS function 3Fh: reads up to count bytes into buffer; got is 0 at the end of the file.
int16_t blockRead(BlockFile& f, void* buffer, size_t count, size_t& got);
/// DOS function 40h: writes count bytes, all of them (a short write goes on with the rest; one
/// that can write nothing more is a write error).
int16_t blockWrite(BlockFile& f, const void* buffer, size_t count);
/// Puts a replacement in place of its file and closes it (dosPutInPlace); on a failure it is
/// taken away and the old file stays.
int16_t blockPutInPlace(BlockFile& f);
/// Puts two replacements in place, the first, then the second, as a pair (dosPutPairInPlace).
int16_t blockPutPairInPlace(BlockFile& first, BlockFile& second);
/// Closes the file (a replacement not put in place is taken away); one that is not open gives
/// dosErrFileNotOpen.
int16_t blockClose(BlockFile& f);
