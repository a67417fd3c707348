// Text files by the DOS run-time's rules: CR ends a line, an LF right after it belongs to
// the line end, and a lone LF ends a line too (a file saved on Linux); Ctrl-Z or the physical
// end ends the file. Appending puts the new lines where every reader sees them and writes
// them in one piece at the close. Everything works in the file's fixed buffer.
#include "platform/pc/text_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"
#include "platform/pc/line_scan.h"
#include "platform/pc/machine.h"

namespace {

constexpr uint8_t ctrlZ = dosCtrlZ;
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;

void resetTextFile(TextFile& f, int handle, bool output) {
    f.handle = handle;
    f.output = output;
    f.atEnd = false;
    f.failed = false;
    f.bufferPos = 0;
    f.bufferEnd = 0;
    f.appendStart = -1;
    f.appendNext = -1;
}

bool appending(const TextFile& f) { return f.appendNext >= 0; }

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

// nextByte with the buffer empty: the next page is read.
bool refill(TextFile& f, int16_t& err) {
    ssize_t n;
    // A signal that interrupts a wait for input (a pipe) is acted on before it goes on.
    while ((n = read(f.handle, f.buffer, sizeof f.buffer)) < 0 && errno == EINTR) platformActivity();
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
    return true;
}

// Makes the next byte of a file being read wait at buffer[bufferPos]. False at the end of
// the file (a Ctrl-Z, which stays unread, or the physical end) and on a read error, which
// goes to err.
bool nextByte(TextFile& f, int16_t& err) {
    if (f.atEnd) return false;
    if (f.bufferPos >= f.bufferEnd && !refill(f, err)) return false;
    if (f.buffer[f.bufferPos] == ctrlZ) {
        f.atEnd = true;
        return false;
    }
    return true;
}

bool endsLine(uint8_t b) { return b == carriageReturn || b == lineFeed; }

// The characters of the current line up to its end, at most maxLength of them into line
// (when given), then past the line end.
int16_t readLineInto(TextFile& f, Text* line, int maxLength) {
    int16_t err = inputCheck(f);
    if (err != dosOk) return err;
    while (nextByte(f, err)) {
        const uint8_t* buffer = f.buffer;
        uint16_t start = f.bufferPos;
        uint16_t end = f.bufferEnd;
        auto pos =
            static_cast<uint16_t>(start + dosLineStop(reinterpret_cast<const char*>(buffer + start), end - start));
        if (line != nullptr && line->length < maxLength) {
            int n = pos - start;
            if (n > maxLength - line->length) n = maxLength - line->length;
            std::memcpy(line->chars + line->length, buffer + start, static_cast<size_t>(n));
            line->length = static_cast<uint8_t>(line->length + n);
        }
        f.bufferPos = pos;
        if (pos < f.bufferEnd && f.buffer[pos] == lineFeed) {
            ++f.bufferPos;
            return err;
        }
        if (pos < f.bufferEnd && f.buffer[pos] == carriageReturn) {
            ++f.bufferPos;
            if (nextByte(f, err) && f.buffer[f.bufferPos] == lineFeed) ++f.bufferPos;
            return err;
        }
    }
    return err;
}

int truncateAt(int fd, int64_t length) {
    int result;
    do {
        result = ftruncate(fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result;
}

// Where the text of a file ends for its readers: at the first Ctrl-Z or the physical end;
// and whether the last line before it lacks a line end.
struct VisibleEnd {
    int64_t at = 0;
    bool markFound = false;
    bool needsLineEnd = false;
};

int16_t findVisibleEnd(int fd, VisibleEnd& end) {
    static uint8_t chunk[65536];
    uint8_t last = lineFeed;  // an empty file needs no line end
    int64_t pos = 0;
    for (;;) {
        ssize_t n;
        do {
            n = pread(fd, chunk, sizeof chunk, static_cast<off_t>(pos));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return dosHandleErrno(fd, false);
        if (n == 0) break;
        auto* mark = static_cast<const uint8_t*>(std::memchr(chunk, ctrlZ, static_cast<size_t>(n)));
        if (mark != nullptr) {
            if (mark > chunk) last = mark[-1];
            pos += mark - chunk;
            end.markFound = true;
            break;
        }
        last = chunk[n - 1];
        pos += n;
    }
    end.at = pos;
    end.needsLineEnd = !endsLine(last);
    return dosOk;
}

// Writes out the buffer of an append. The first time, its place is found and what no reader
// sees is cut off before anything is written, so a program killed at any moment leaves the
// file as its readers knew it plus whole pieces of new text. A failed write is undone by
// the caller.
int16_t flushAppend(TextFile& f, const uint8_t* bytes, size_t length) {
    if (length == 0) return dosOk;
    static const uint8_t lineEnd[2] = {carriageReturn, lineFeed};
    iovec parts[2];
    int count = 0;
    if (f.appendStart < 0) {
        VisibleEnd end;
        int16_t err = findVisibleEnd(f.handle, end);
        if (err != dosOk) return err;
        if (end.markFound && truncateAt(f.handle, end.at) != 0) return dosHandleErrno(f.handle, true);
        f.appendStart = end.at;
        f.appendNext = end.at;
        if (end.needsLineEnd) parts[count++] = {const_cast<uint8_t*>(lineEnd), sizeof lineEnd};
    }
    parts[count++] = {const_cast<uint8_t*>(bytes), length};
    // A write that comes out short goes on with the rest: a full disk then says so (ENOSPC,
    // EFBIG), and the failure names the file and the system's reason.
    iovec* part = parts;
    while (count > 0) {
        ssize_t n = pwritev(f.handle, part, count, static_cast<off_t>(f.appendNext));
        if (n < 0 && errno == EINTR) {
            platformActivity();  // a signal's request is acted on at once
            continue;
        }
        if (n < 0) return dosHandleErrno(f.handle, true);
        if (n == 0) return dosNoteHandleFailure(dosErrDiskWrite, f.handle, 0, "nothing more could be written");
        f.appendNext += n;
        auto left = static_cast<size_t>(n);
        while (count > 0 && left >= part->iov_len) {
            left -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<uint8_t*>(part->iov_base) + left;
            part->iov_len -= left;
        }
    }
    return dosOk;
}

// Takes an append's new text away again after a failed write.
void undoAppend(TextFile& f) {
    if (f.appendStart >= 0) truncateAt(f.handle, f.appendStart);
    f.failed = true;
}

// Writes out the buffer of a created file, piece by piece until all of it is out.
int16_t flushOutput(TextFile& f, const uint8_t* bytes, size_t length);
int16_t flushOutput(TextFile& f) {
    size_t length = f.bufferEnd;
    f.bufferEnd = 0;
    return flushOutput(f, f.buffer, length);
}

// Writes bytes out (the buffer, or a text larger than it, which goes out in one piece).
// Once the program is ending, a pipe that takes nothing more now is not waited for: its
// reader may never read, and the end must not wait on it (a signal ended a command whose
// output nobody reads).
bool takesMoreNow(int fd) {
    if (!programEnding()) return true;
    pollfd ready{fd, POLLOUT, 0};
    return poll(&ready, 1, 0) > 0 && (ready.revents & POLLOUT) != 0;
}

int16_t flushOutput(TextFile& f, const uint8_t* bytes, size_t length) {
    if (appending(f)) return flushAppend(f, bytes, length);
    size_t done = 0;
    while (done < length) {
        if (!takesMoreNow(f.handle)) return dosNoteHandleFailure(dosErrDiskWrite, f.handle, EAGAIN);
        // While ending, no more than a pipe is sure to take at once (POLLOUT: PIPE_BUF free).
        size_t piece = programEnding() && length - done > 4096 ? 4096 : length - done;
        ssize_t n = write(f.handle, bytes + done, piece);
        // A signal that interrupts a full pipe's wait (the write cut short, or none of it
        // done) is acted on at once.
        if (n < 0 && errno == EINTR) {
            platformActivity();
            continue;
        }
        if (n < 0) return dosHandleErrno(f.handle, true);
        if (n == 0) return dosNoteHandleFailure(dosErrDiskWrite, f.handle, 0, "nothing more could be written");
        done += static_cast<size_t>(n);
        if (done < length) platformActivity();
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

int16_t textCreateReplacement(TextFile& f, const Text& path) {
    int fd;
    int16_t err = dosCreateReplacement(path, fd);
    resetTextFile(f, fd, err == dosOk);
    return err;
}

int16_t textPutInPlace(TextFile& f) {
    int16_t err = outputCheck(f);
    if (err != dosOk) return err;
    err = f.failed ? int16_t{dosErrDiskWrite} : flushOutput(f);
    err = err == dosOk ? dosPutInPlace(f.handle) : dosFirstError(err, dosClose(f.handle));
    resetTextFile(f, -1, false);
    return err;
}

int16_t textOpenDevice(TextFile& f, const Text& path) {
    int fd;
    int16_t err = dosOpenDevice(path, fd);
    resetTextFile(f, fd, err == dosOk);
    return err;
}

int16_t textOpenStandardOutput(TextFile& f) {
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    resetTextFile(f, fd, fd >= 0);
    if (fd < 0) return dosErrorFromErrno(errno, true);
    dosNoteOpened(fd, "standard output");
    return dosOk;
}

int16_t textOpenAppend(TextFile& f, const Text& path) {
    int fd;
    int16_t err = dosOpenHost(path, O_RDWR, true, fd);
    resetTextFile(f, fd, err == dosOk);
    if (err == dosOk) f.appendNext = 0;  // the place is found when the text first goes out
    return err;
}

int16_t textLock(TextFile& f, bool exclusive) {
    if (f.handle < 0) return dosErrFileNotOpen;
    int result;
    do {
        result = flock(f.handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        platformLockWaitEnd(f.handle);
        platformActivity();
        return dosOk;
    }
    if (errno != EWOULDBLOCK) return dosHandleErrno(f.handle, false);
    // Another program holds it: nothing has changed, so a loop of tries idles in the host,
    // which ends the idle wait as soon as the lock comes free.
    platformLockWaitBegin(f.handle, exclusive);
    platformPoll();
    return dosErrLockViolation;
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
    return dosFirstError(err, skipped);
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
    if (f.failed) return dosErrDiskWrite;
    if (f.bufferEnd + text.size() > sizeof f.buffer && text.size() >= sizeof f.buffer) {
        // A text larger than the buffer goes out in one piece after what is buffered.
        err = flushOutput(f);
        if (err == dosOk) err = flushOutput(f, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (err != dosOk && appending(f)) undoAppend(f);
        return err;
    }
    while (!text.empty()) {
        if (f.bufferEnd == sizeof f.buffer) {
            err = flushOutput(f);
            if (err != dosOk) {
                if (appending(f)) undoAppend(f);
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

int16_t textFlush(TextFile& f) {
    int16_t err = outputCheck(f);
    if (err != dosOk) return err;
    if (f.failed) return dosErrDiskWrite;
    err = flushOutput(f);
    if (err != dosOk && appending(f)) undoAppend(f);
    return err;
}

int16_t textClose(TextFile& f) {
    if (f.handle < 0) return dosErrFileNotOpen;
    platformLockWaitEnd(f.handle);  // a wait for its lock given up
    int16_t err = dosOk;
    if (f.output) {
        if (f.failed) {
            err = dosErrDiskWrite;
        } else {
            err = flushOutput(f);
            if (err != dosOk && appending(f)) undoAppend(f);
        }
    }
    // A file system may tell of a failed write only at the close: an append then takes its
    // new text away through a second handle, which holds the lock on until it has.
    int keep = err == dosOk && appending(f) && f.appendStart >= 0 ? fcntl(f.handle, F_DUPFD_CLOEXEC, 0) : -1;
    int16_t closed = dosClose(f.handle);
    if (err == dosOk && f.output) err = closed;
    if (keep >= 0) {
        if (closed != dosOk) truncateAt(keep, f.appendStart);
        close(keep);
    }
    resetTextFile(f, -1, false);
    return err;
}

void textAbandon(TextFile& f) {
    if (f.handle < 0) return;
    if (appending(f) && f.appendStart >= 0) truncateAt(f.handle, f.appendStart);
    dosClose(f.handle);  // a replacement not put in place goes
    resetTextFile(f, -1, false);
}
