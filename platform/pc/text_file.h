#pragma once
// Text files by the DOS run-time's rules: read line by line or number by number, created,
// or appended to; a line read ends at CR, CR LF or a lone LF, lines written end with CR LF.
// Results are DOS error codes (0 = success), as listed in platform/pc/dos_file.h.

#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

/// A text file, open for reading or for writing. Plain record; closed is handle -1, as a
/// default-initialised one is.
struct TextFile {
    int handle = -1;      // host descriptor; -1 when closed
    bool output = false;  // opened by textCreate, textCreateNew or textOpenAppend
    bool atEnd = false;   // a Ctrl-Z or the physical end has been reached (reading)
    bool failed = false;  // an append whose write failed: the file is put back, only textClose is left
    uint16_t bufferPos = 0;
    uint16_t bufferEnd = 0;
    int64_t appendStart = -1;  // textOpenAppend: where the new text begins; -1 until it first goes out
    int64_t appendNext = -1;   // textOpenAppend: where the next text goes; -1 for other files
    uint8_t buffer[4096];      // a page: a long file is read in few calls
};

/// Opens an existing text file for reading.
int16_t textOpenRead(TextFile& f, const Text& path);
/// Creates (or empties) a text file for writing.
int16_t textCreate(TextFile& f, const Text& path);
/// DOS function 5Bh: creates a text file for writing only when no file of that name exists
/// (dosErrFileExists otherwise), so that two programs creating it at once cannot empty what
/// the other has written.
int16_t textCreateNew(TextFile& f, const Text& path);
/// A new text file that is to take the place of `path` once complete (dosCreateReplacement):
/// written as a created file, put in place by textPutInPlace; textClose takes it away.
int16_t textCreateReplacement(TextFile& f, const Text& path);
/// Writes out what is buffered and puts the replacement in place of its file (dosPutInPlace),
/// closing it; on a failure it is taken away and the old file stays.
int16_t textPutInPlace(TextFile& f);
/// A device or pipe opened for writing where it stands (dosOpenDevice), as a text file.
int16_t textOpenDevice(TextFile& f, const Text& path);
/// The program's standard output (DOS handle 1) as a text file for writing, as the run-time
/// gives it for an empty file name: written through the same buffer, closed without
/// closing the process's standard output.
int16_t textOpenStandardOutput(TextFile& f);
/// Opens an existing text file to add lines to it where every reader will see them. What is
/// written is kept in the buffer and goes out in one piece at textClose (a text larger than
/// the buffer goes out a buffer at a time). Its place is found when it first goes out: after
/// the last line, with CR LF written first when the last line has no line end, and before
/// the first Ctrl-Z; whatever followed the first Ctrl-Z is dropped first (no reader saw it).
/// A failed write takes the new text away again. Lock the file (textLock) for an append that
/// other programs may make at the same time.
int16_t textOpenAppend(TextFile& f, const Text& path);
/// DOS function 5Ch on the whole of an open text file: takes a shared lock (for readers that
/// need the file to stay as it is) or an exclusive one (for a writer), held until textClose.
/// Never waits: while another program holds a lock that conflicts the result is
/// dosErrLockViolation, and a program that waits for it tries again.
int16_t textLock(TextFile& f, bool exclusive);
/// readln(s): the characters of the current line up to its end (at most maxLength; the rest
/// of the line is passed over), then past the line end: CR, CR LF, or a lone LF as Linux
/// writes it. At the end of the file the line is empty and the result 0.
int16_t textReadLine(TextFile& f, Text& line, int maxLength = textCapacity);
/// read(n): passes over bytes 0-32 (line ends included), takes the characters up to the next
/// such byte and converts them with textToNumber; not a number: dosErrInvalidNumber. At the
/// end of the file the value is 0 and the result 0. The file stays on the same line.
int16_t textReadNumber(TextFile& f, int32_t& value);
/// readln(n): textReadNumber, then past the rest of the line.
int16_t textReadNumberLine(TextFile& f, int32_t& value);
/// readln: passes over the rest of the current line and its line end.
int16_t textSkipLine(TextFile& f);
/// eof(f): true at a Ctrl-Z or the physical end of the file.
int16_t textEof(TextFile& f, bool& atEnd);
/// Writes text as it stands (no line end). A text at least as large as the buffer goes out
/// at once, in one piece (for an append: whole lines given stay whole).
int16_t textWrite(TextFile& f, std::string_view text);
/// Writes text followed by CR LF.
int16_t textWriteLine(TextFile& f, std::string_view text);
/// flush(f): writes out what is buffered now (for an append, as textClose would: a failure
/// takes the whole new text away again), so that what is out ends where the program chose.
int16_t textFlush(TextFile& f);
/// Gives up a file being written, for an end that must leave no part of the work: an
/// append's new text is taken away again (the file as its readers knew it); any other file
/// is closed with what is buffered dropped. A closed file is left alone.
void textAbandon(TextFile& f);
/// Writes out what is buffered and closes the file (also after an error; the first error wins).
int16_t textClose(TextFile& f);
