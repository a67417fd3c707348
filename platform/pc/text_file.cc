// Text files by the DOS run-time's rules: CR ends a line, an LF right after it belongs to
// the line end, Ctrl-Z or the physical end ends the file; appending replaces a final Ctrl-Z
// and is written in one piece at the close. Everything works in the file's fixed buffer.
#include "platform/pc/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"

namespace {

constexpr uint8_t ctrlZ = 0x1A;
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;

// An append whose write failed: the file has been put back, and the handle only waits
// for textClose.
constexpr int64_t appendFailed = -2;

void resetTextFile(TextFile& f, int handle, bool output) {
    f.handle = handle;
    f.output = output;
    f.atEnd = false;
    f.bufferPos = 0;
    f.bufferEnd = 0;
    f.appendStart = -1;
    f.savedTailLength = 0;
}

int16_t inputCheck(const TextFile& f) {
    if (f.handle < 0) return dosErrFileNotOpen;
    if (f.output) return dosErrNotOpenForInput;
    return dosOk;
}

int16_t outputCheck(const TextFile& f) {
    if (f.handle < 0) return dosErrFileNotOpen;
    if (!f.output) return dosErrNotOpenForOutput;
    return dosOk;
}

// Makes the next byte of a file being read wait at buffer[bufferPos]. False at the end of
// the file (a Ctrl-Z, which stays unread, or the physical end) and on a read error, which
// goes to err.
bool nextByte(TextFile& f, int16_t& err) {
    if (f.atEnd) return false;
    if (f.bufferPos >= f.bufferEnd) {
        ssize_t n;
        do {
            n = read(f.handle, f.buffer, sizeof f.buffer);
        } while (n < 0 && errno == EINTR);
        f.bufferPos = 0;
        f.bufferEnd = 0;
        if (n < 0) {
            err = dosHandleErrno(f.handle, false);
            return false;
        }
        if (n == 0) {
            f.atEnd = true;
            return false;
        }
        f.bufferEnd = static_cast<uint16_t>(n);
    }
    if (f.buffer[f.bufferPos] == ctrlZ) {
        f.atEnd = true;
        return false;
    }
    return true;
}

// The characters of the current line up to its CR, at most maxLength of them into line
// (when given), then past the line end.
int16_t readLineInto(TextFile& f, Text* line, int maxLength) {
    int16_t err = inputCheck(f);
    if (err != dosOk) return err;
    while (nextByte(f, err)) {
        uint16_t pos = f.bufferPos;
        while (pos < f.bufferEnd && f.buffer[pos] != carriageReturn && f.buffer[pos] != ctrlZ) {
            if (line != nullptr && line->length < maxLength)
                line->chars[line->length++] = static_cast<char>(f.buffer[pos]);
            ++pos;
        }
        f.bufferPos = pos;
        if (pos < f.bufferEnd && f.buffer[pos] == carriageReturn) {
            ++f.bufferPos;
            if (nextByte(f, err) && f.buffer[f.bufferPos] == lineFeed) ++f.bufferPos;
            return err;
        }
    }
    return err;
}

ssize_t writeAt(int fd, const void* data, size_t length, off_t at) {
    ssize_t n;
    do {
        n = pwrite(fd, data, length, at);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Puts a file opened for appending back as it was before the open.
void restoreAppend(TextFile& f) {
    if (f.savedTailLength > 0) writeAt(f.handle, f.savedTail, f.savedTailLength, static_cast<off_t>(f.appendStart));
    int result;
    do {
        result = ftruncate(f.handle, static_cast<off_t>(f.appendStart + f.savedTailLength));
    } while (result != 0 && errno == EINTR);
}

// Writes out the buffer. An append goes in one write at the file position (a short write
// is a failure, which the caller undoes); a created file is written piece by piece until
// all of it is out.
int16_t flushOutput(TextFile& f) {
    size_t length = f.bufferEnd;
    f.bufferEnd = 0;
    if (length == 0) return dosOk;
    if (f.appendStart >= 0) {
        off_t at = lseek(f.handle, 0, SEEK_CUR);
        if (at < 0) return dosHandleErrno(f.handle, true);
        ssize_t n = writeAt(f.handle, f.buffer, length, at);
        if (n < 0) return dosHandleErrno(f.handle, true);
        lseek(f.handle, at + n, SEEK_SET);
        return static_cast<size_t>(n) == length ? dosOk : dosErrDiskWrite;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(f.handle, f.buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dosHandleErrno(f.handle, true);
        if (n == 0) return dosErrDiskWrite;
        done += static_cast<size_t>(n);
    }
    return dosOk;
}

}  // namespace

int16_t textOpenRead(TextFile& f, const Text& path) {
    int fd;
    int16_t err = dosOpenHost(path, O_RDONLY, false, fd);
    resetTextFile(f, fd, false);
    return err;
}

int16_t textCreate(TextFile& f, const Text& path) {
    int fd;
    int16_t err = dosOpenHost(path, O_WRONLY | O_CREAT | O_TRUNC, true, fd);
    resetTextFile(f, fd, err == dosOk);
    return err;
}

int16_t textCreateNew(TextFile& f, const Text& path) {
    int fd;
    int16_t err = dosOpenHost(path, O_WRONLY | O_CREAT | O_EXCL, true, fd);
    if (err == dosErrAccessDenied && fileOpenTest(path, false) == dosOk) err = dosErrFileExists;
    resetTextFile(f, fd, err == dosOk);
    return err;
}

int16_t textOpenAppend(TextFile& f, const Text& path) {
    int fd;
    int16_t err = dosOpenHost(path, O_RDWR, true, fd);
    resetTextFile(f, -1, false);
    if (err != dosOk) return err;

    // Other nodes append to the same file: hold it alone from finding the end to the close.
    int locked;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    off_t size = locked == 0 ? lseek(fd, 0, SEEK_END) : -1;
    if (size < 0) {
        err = dosErrorFromErrno(errno, true);
        close(fd);
        return err;
    }

    // An end-of-file mark within the last 128 bytes: the new text starts at the first one.
    uint8_t tail[sizeof f.savedTail];
    off_t tailStart = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
    ssize_t tailLength;
    do {
        tailLength = pread(fd, tail, static_cast<size_t>(size - tailStart), tailStart);
    } while (tailLength < 0 && errno == EINTR);
    if (tailLength < 0) {
        err = dosErrorFromErrno(errno, false);
        close(fd);
        return err;
    }
    f.appendStart = size;
    for (ssize_t i = 0; i < tailLength; ++i) {
        if (tail[i] != ctrlZ) continue;
        f.appendStart = tailStart + i;
        f.savedTailLength = static_cast<uint16_t>(size - f.appendStart);
        std::memcpy(f.savedTail, tail + i, f.savedTailLength);
        break;
    }
    lseek(fd, static_cast<off_t>(f.appendStart), SEEK_SET);
    f.handle = fd;
    f.output = true;
    return dosOk;
}

int16_t textReadLine(TextFile& f, Text& line, int maxLength) {
    line.length = 0;
    if (maxLength < 0) maxLength = 0;
    if (maxLength > textCapacity) maxLength = textCapacity;
    return readLineInto(f, &line, maxLength);
}

int16_t textReadNumber(TextFile& f, int32_t& value) {
    int16_t err = inputCheck(f);
    if (err != dosOk) return err;
    while (nextByte(f, err) && f.buffer[f.bufferPos] <= ' ') ++f.bufferPos;
    if (err != dosOk) return err;
    if (f.atEnd) {
        value = 0;
        return dosOk;
    }
    // The number's characters run to the next blank, control character or line end. A
    // word longer than any number is passed over whole and is no number either.
    char token[textCapacity];
    size_t length = 0;
    bool tooLong = false;
    while (nextByte(f, err) && f.buffer[f.bufferPos] > ' ') {
        if (length < sizeof token)
            token[length++] = static_cast<char>(f.buffer[f.bufferPos]);
        else
            tooLong = true;
        ++f.bufferPos;
    }
    if (err != dosOk) return err;
    int32_t number;
    if (tooLong || !textToNumber(std::string_view(token, length), number)) {
        value = 0;
        return dosErrInvalidNumber;
    }
    value = number;
    return dosOk;
}

int16_t textReadNumberLine(TextFile& f, int32_t& value) {
    int16_t err = textReadNumber(f, value);
    int16_t skipped = textSkipLine(f);
    return err != dosOk ? err : skipped;
}

int16_t textSkipLine(TextFile& f) { return readLineInto(f, nullptr, 0); }

int16_t textEof(TextFile& f, bool& atEnd) {
    int16_t err = inputCheck(f);
    if (err != dosOk) {
        atEnd = true;
        return err;
    }
    atEnd = !nextByte(f, err);
    return err;
}

int16_t textWrite(TextFile& f, std::string_view text) {
    int16_t err = outputCheck(f);
    if (err != dosOk) return err;
    if (f.appendStart == appendFailed) return dosErrDiskWrite;
    while (!text.empty()) {
        if (f.bufferEnd == sizeof f.buffer) {
            err = flushOutput(f);
            if (err != dosOk) {
                if (f.appendStart >= 0) {
                    restoreAppend(f);
                    f.appendStart = appendFailed;
                }
                return err;
            }
        }
        size_t room = sizeof f.buffer - f.bufferEnd;
        size_t n = text.size() < room ? text.size() : room;
        std::memcpy(f.buffer + f.bufferEnd, text.data(), n);
        f.bufferEnd = static_cast<uint16_t>(f.bufferEnd + n);
        text.remove_prefix(n);
    }
    return dosOk;
}

int16_t textWriteLine(TextFile& f, std::string_view text) {
    int16_t err = textWrite(f, text);
    if (err != dosOk) return err;
    return textWrite(f, "\r\n");
}

int16_t textClose(TextFile& f) {
    if (f.handle < 0) return dosErrFileNotOpen;
    int16_t err = dosOk;
    if (f.output) {
        if (f.appendStart == appendFailed) {
            err = dosErrDiskWrite;
        } else {
            err = flushOutput(f);
            if (f.appendStart >= 0) {
                // The new end: what was replaced after the mark goes when the new text is shorter.
                if (err == dosOk) {
                    off_t end = lseek(f.handle, 0, SEEK_CUR);
                    if (end < 0 || ftruncate(f.handle, end) != 0) err = dosHandleErrno(f.handle, true);
                }
                if (err != dosOk) restoreAppend(f);
            }
        }
    }
    if (close(f.handle) != 0 && err == dosOk && f.output && errno != EINTR) err = dosHandleErrno(f.handle, true);
    resetTextFile(f, -1, false);
    return err;
}
