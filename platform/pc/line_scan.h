#pragma once
// The lines of a DOS text, by the run-time's rules: a line ends at CR, CR LF or a lone LF,
// and the first Ctrl-Z (or the physical end) ends the text; a last line without a line end
// counts. One scan for every reader of the PC's texts: the text files (text_file.h), the
// board list read in large blocks, import files and the set-up check.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/block_file.h"

constexpr uint8_t dosCtrlZ = 0x1A;

/// Where the line starting at bytes[0] stops: the first CR, LF or Ctrl-Z, or count when none
/// of them is among the count bytes.
size_t dosLineStop(const char* bytes, size_t count);

/// A text read in blocks into the caller's buffer: a file (BlockFile) or whatever `fill`
/// reads. Plain record; lineScanOpen or lineScanStart sets it up.
struct LineScan {
    char* block = nullptr;
    size_t capacity = 0;
    size_t at = 0;             // the next byte not yet taken
    size_t end = 0;            // the bytes read into block
    bool physicalEnd = false;  // the source has no more
    bool ended = false;        // the text has ended: a Ctrl-Z or the physical end was reached
    bool inLine = false;       // a long line's first pieces have been taken
    bool ownsFile = false;     // lineScanOpen opened file
    int64_t lineNumber = 0;    // of the line last taken (from 1)
    int64_t offset = 0;        // of block[0] in the source
    int64_t ctrlZAt = -1;      // the source offset of the Ctrl-Z that ended the text; -1: none
    BlockFile file;
    // Reads up to count bytes into into; got 0 at the end. A DOS error code.
    int16_t (*fill)(LineScan& scan, char* into, size_t count, size_t& got) = nullptr;
};

/// A piece of text that lineScanNext took: a whole line, or (whole false) the first
/// `capacity` bytes or a later piece of a line longer than the buffer.
struct ScannedLine {
    std::string_view text;     // without its line end
    std::string_view lineEnd;  // as stored: "\r\n", "\r", "\n"; empty for a last line without one
    bool whole = true;         // the line ends with this piece
    bool first = true;         // the line starts with this piece
};

/// Opens path for a scan into block (capacity bytes: a line longer than that comes in pieces).
int16_t lineScanOpen(LineScan& scan, const Text& path, char* block, size_t capacity);
/// Sets up a scan of whatever fill reads.
void lineScanStart(LineScan& scan, char* block, size_t capacity,
                   int16_t (*fill)(LineScan& scan, char* into, size_t count, size_t& got));
/// The next line (or piece of one); false at the end of the text or on a read error (err).
/// The view is valid until the next call.
bool lineScanNextSlow(LineScan& scan, ScannedLine& line, int16_t& err);
inline bool lineScanNext(LineScan& scan, ScannedLine& line, int16_t& err) {
    // A whole line and its end in the block, the common case, without a call.
    const char* bytes = scan.block + scan.at;
    size_t available = scan.end - scan.at;
    if (scan.ended || scan.inLine) return lineScanNextSlow(scan, line, err);
    size_t stop = dosLineStop(bytes, available);
    if (stop + 1 >= available || bytes[stop] == static_cast<char>(dosCtrlZ)) return lineScanNextSlow(scan, line, err);
    size_t endLength = bytes[stop] == '\r' && bytes[stop + 1] == '\n' ? 2 : 1;
    err = 0;
    line.text = std::string_view(bytes, stop);
    line.lineEnd = std::string_view(bytes + stop, endLength);
    line.whole = true;
    line.first = true;
    ++scan.lineNumber;
    scan.at += stop + endLength;
    return true;
}
/// What the source holds after the text: the bytes from the first Ctrl-Z on, a block at a
/// time (the first the rest of the buffer); false when no more or on a read error.
bool lineScanRest(LineScan& scan, std::string_view& bytes, int16_t& err);
/// Closes the file lineScanOpen opened.
int16_t lineScanClose(LineScan& scan);
/// Sets up a scan of a file opened elsewhere (a locked list's handle), read from where it
/// stands; lineScanClose leaves it open.
void lineScanAttach(LineScan& scan, int handle, char* block, size_t capacity);
/// Counts the lines from where the scan stands to the end of the text (taking them all: the
/// scan has ended after it), faster than taking them one by one.
bool lineScanCount(LineScan& scan, int64_t& lines, int16_t& err);
