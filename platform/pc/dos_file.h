#pragma once
// DOS files on the host file system: text files by the DOS run-time's rules, record files,
// the directory search, the current drive and directory. Every operation returns a DOS
// error code (0 = success), so a caller can either test it or pass it to checkIo().
//
// Paths are DOS paths: "\" and "/" both separate; "X:" names a drive that maps to a host
// directory (dosMapDrive; by default every drive is the host's root); a name that does not
// exist exactly is looked up without regard to case, as DOS names are not case-sensitive.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

// DOS and run-time error codes.
enum : int16_t {
    dosOk = 0,
    dosErrFileNotFound = 2,
    dosErrPathNotFound = 3,
    dosErrTooManyOpenFiles = 4,
    dosErrAccessDenied = 5,
    dosErrInvalidHandle = 6,
    dosErrNoMoreFiles = 18,
    dosErrFileExists = 80,
    dosErrDiskRead = 100,
    dosErrDiskWrite = 101,
    dosErrFileNotOpen = 103,
    dosErrNotOpenForInput = 104,
    dosErrNotOpenForOutput = 105,
    dosErrInvalidNumber = 106,
    dosErrCriticalBase =
        150,  // + the critical-error code: 150 write-protected, 152 drive not ready, 162 hardware failure
};

/// The first failure of a run of operations counts; later ones do not hide it (the DOS
/// run-time's IOResult after several calls).
inline void dosKeepFirstError(int16_t& status, int16_t result) {
    if (status == dosOk) status = result;
}
/// The first failure of two operations done one after the other (an operation, then the close).
constexpr int16_t dosFirstError(int16_t first, int16_t second) { return first != dosOk ? first : second; }

/// Maps a host errno to the DOS error code DOS would have reported; `writing` chooses
/// 101 over 100 for plain I/O errors.
int16_t dosErrorFromErrno(int err, bool writing);

/// Makes drive letter `drive` ('A'-'Z', either case) stand for host directory hostDir.
void dosMapDrive(char drive, std::string_view hostDir);
/// Turns a DOS path into the host path it names (drive mapping, separators, and the
/// case-insensitive match of each component that does not exist exactly). Returns false
/// when the result does not fit.
bool dosHostPath(std::string_view dosPath, char* hostPath, size_t capacity);

/// A text file, open for reading or for writing. Plain record; zero-initialised means closed.
struct TextFile {
    int handle = -1;      // host descriptor; -1 when closed
    bool output = false;  // opened by textCreate or textOpenAppend
    bool atEnd = false;   // a Ctrl-Z or the physical end has been reached (reading)
    uint16_t bufferPos = 0;
    uint16_t bufferEnd = 0;
    int64_t appendStart = -1;  // textOpenAppend: where the new text goes
    uint8_t savedTail[128];    // textOpenAppend: the bytes the new text replaces, put back on failure
    uint16_t savedTailLength = 0;
    uint8_t buffer[1024];
};

/// Opens an existing text file for reading.
int16_t textOpenRead(TextFile& f, const Text& path);
/// Creates (or empties) a text file for writing.
int16_t textCreate(TextFile& f, const Text& path);
/// DOS function 5Bh: creates a text file for writing only when no file of that name exists
/// (dosErrFileExists otherwise), so that two programs creating it at once cannot empty what
/// the other has written.
int16_t textCreateNew(TextFile& f, const Text& path);
/// Opens an existing text file for writing at its end. When the last 128 bytes hold a
/// Ctrl-Z, the new text starts at the first one (the mark and what follows it is replaced).
/// The file is locked against other appenders until textClose; what is written is kept in
/// the buffer and written in one piece at textClose, and a failed write leaves the file as
/// it was before the open.
int16_t textOpenAppend(TextFile& f, const Text& path);
/// readln(s): the characters of the current line up to CR (at most maxLength; the rest of
/// the line is passed over), then past the line end (CR, and an LF right after it). At the
/// end of the file the line is empty and the result 0.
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
/// Writes text as it stands (no line end).
int16_t textWrite(TextFile& f, std::string_view text);
/// Writes text followed by CR LF.
int16_t textWriteLine(TextFile& f, std::string_view text);
/// Writes out what is buffered and closes the file (also after an error; the first error wins).
int16_t textClose(TextFile& f);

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
int16_t recordClose(RecordFile& f);

/// Renames file `from` over file `to` in one step, replacing `to` when it exists (a reader
/// sees the old file or the new one, never a part of either).
int16_t dosReplaceFile(const Text& from, const Text& to);
/// DOS function 41h: deletes a file.
int16_t dosErase(const Text& path);

/// Opens the file as raw bytes (readWrite: for reading and writing) and closes it again.
int16_t fileOpenTest(const Text& path, bool readWrite);

/// A directory search result.
struct DosSearchRec {
    uint8_t attr = 0;  // 01h read-only, 02h hidden, 04h system, 08h volume, 10h directory, 20h archive
    uint32_t size = 0;
    Text name;  // as the host spells it
};
/// DOS function 4Eh: the first entry that matches pattern (its last component may hold
/// "*" and "?"; letters match either case) and whose attributes are allowed by attrMask
/// (ordinary files always match). No match: dosErrFileNotFound or dosErrNoMoreFiles.
int16_t dosFindFirst(const Text& pattern, uint8_t attrMask, DosSearchRec& found);

/// The current drive (0 = A).
uint8_t dosCurrentDrive();
/// Selects the current drive (0 = A); not checked, as DOS function 0Eh.
void dosSelectDrive(uint8_t drive);
/// The current directory of `drive` (0 = the current drive, 1 = A, ...) as a full path:
/// drive letter, ":\" and the path below the drive's root.
int16_t dosCurrentDirectory(uint8_t drive, Text& path);
/// Changes the current directory (a path with a drive letter also selects nothing: as chdir).
int16_t dosChangeDirectory(const Text& path);
