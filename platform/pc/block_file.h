#pragma once
// Files read as raw bytes (the run-time's untyped files and BlockRead): every byte as it is
// stored, Ctrl-Z and line ends included, for a program that copies a file it does not own.
// Results are DOS error codes (0 = success), as listed in platform/pc/dos_file.h.

#include <cstddef>
#include <cstdint>

#include "platform/pc/text.h"

/// A file open for reading raw bytes. Plain record; closed is handle -1, as a default-initialised
/// one is.
struct BlockFile {
    int handle = -1;
};

/// Opens an existing file for reading.
int16_t blockOpenRead(BlockFile& f, const Text& path);
/// DOS function 3Fh: reads up to count bytes into buffer; got is 0 at the end of the file.
int16_t blockRead(BlockFile& f, void* buffer, size_t count, size_t& got);
/// Closes the file; one that is not open gives dosErrFileNotOpen.
int16_t blockClose(BlockFile& f);
