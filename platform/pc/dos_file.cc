// DOS files on the host's file system. DOS paths are turned into host paths here (drive
// letters, either separator, names found without regard to case), host errors become the
// codes DOS would have given, and text files follow the DOS run-time's rules: CR ends a
// line, an LF right after it belongs to the line end, Ctrl-Z or the physical end ends the
// file. Everything works in fixed buffers; nothing is allocated.
#include "platform/pc/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t ctrlZ = 0x1A;
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr int16_t dosErrInvalidDrive = 15;
constexpr int16_t dosErrNotSameDevice = 17;
constexpr int drives = 26;
constexpr int defaultDrive = 2;  // C:

// An append whose write failed: the file has been put back, and the handle only waits
// for textClose.
constexpr int64_t appendFailed = -2;

// The host directory of each drive; empty means the host's root, the default.
char driveDirectory[drives][PATH_MAX];

// A host path being built, with a flag for a path that did not fit.
struct HostPath {
    char text[PATH_MAX];
    size_t length = 0;
    bool overflow = false;
};

void hostAppend(HostPath& p, std::string_view s) {
    if (p.length + s.size() >= sizeof p.text) {
        p.overflow = true;
        return;
    }
    std::memcpy(p.text + p.length, s.data(), s.size());
    p.length += s.size();
    p.text[p.length] = '\0';
}

void hostAppendComponent(HostPath& p, std::string_view name) {
    if (p.length > 0 && p.text[p.length - 1] != '/') hostAppend(p, "/");
    hostAppend(p, name);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

const char* driveRoot(int drive) { return driveDirectory[drive][0] != '\0' ? driveDirectory[drive] : "/"; }

// Length of the drive's host directory when it holds the host path `path` (at a component
// boundary), else -1. The root holds everything.
int rootPrefix(int drive, const char* path) {
    const char* root = driveRoot(drive);
    if (std::strcmp(root, "/") == 0) return 1;
    size_t n = std::strlen(root);
    if (std::strncmp(path, root, n) != 0) return -1;
    if (path[n] != '\0' && path[n] != '/') return -1;
    return static_cast<int>(n);
}

// The drive whose host directory is the longest prefix of the host's current directory;
// C: first among equals, so with no drive mapped the current drive is C:.
int currentDrive() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return defaultDrive;
    int best = defaultDrive;
    int bestLength = -1;
    for (int i = 0; i < drives; ++i) {
        int drive = (defaultDrive + i) % drives;
        int length = rootPrefix(drive, cwd);
        if (length > bestLength) {
            best = drive;
            bestLength = length;
        }
    }
    return best;
}

// Appends `name` to the directory path p: as written when it exists so, otherwise the
// directory's entry that matches it without regard to case (the first in byte order when
// several do), otherwise as written, for a file about to be created.
void appendMatching(HostPath& p, std::string_view name) {
    size_t dirLength = p.length;
    hostAppendComponent(p, name);
    if (p.overflow) return;
    struct stat st;
    if (lstat(p.text, &st) == 0 || errno != ENOENT) return;

    p.text[dirLength] = '\0';
    DIR* dir = opendir(dirLength > 0 ? p.text : ".");
    p.length = dirLength;
    char best[NAME_MAX + 1] = "";
    if (dir != nullptr) {
        while (dirent* entry = readdir(dir)) {
            if (!sameIgnoringCase(entry->d_name, name)) continue;
            if (best[0] == '\0' || std::strcmp(entry->d_name, best) < 0) {
                std::strncpy(best, entry->d_name, sizeof best - 1);
                best[sizeof best - 1] = '\0';
            }
        }
        closedir(dir);
    }
    hostAppendComponent(p, best[0] != '\0' ? std::string_view(best) : name);
}

// The host path of a DOS path. Without a drive a path is relative to the host's current
// directory, or to the current drive's root when it starts with a separator; "C:name" is
// relative to the current directory when C: is the current drive, else to C:'s root.
// ".." never climbs above a drive's root, as under DOS.
bool resolvePath(std::string_view dos, HostPath& host) {
    host.length = 0;
    host.overflow = false;
    host.text[0] = '\0';
    if (dos.find('\0') != std::string_view::npos) return false;
    int drive = -1;
    if (dos.size() >= 2 && dos[1] == ':' && asciiUpper(dos[0]) >= 'A' && asciiUpper(dos[0]) <= 'Z') {
        drive = asciiUpper(dos[0]) - 'A';
        dos.remove_prefix(2);
    }
    bool absolute = !dos.empty() && isSeparator(dos[0]);
    bool fromCwd = !absolute && (drive < 0 || drive == currentDrive());
    if (!fromCwd) hostAppend(host, driveRoot(drive < 0 ? currentDrive() : drive));

    int depth = 0;
    size_t i = 0;
    while (i < dos.size()) {
        while (i < dos.size() && isSeparator(dos[i])) ++i;
        size_t start = i;
        while (i < dos.size() && !isSeparator(dos[i])) ++i;
        std::string_view name = dos.substr(start, i - start);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (depth > 0) {
                --depth;
                hostAppendComponent(host, name);
            } else if (fromCwd) {
                hostAppendComponent(host, name);
            }
            continue;
        }
        if (name.size() > NAME_MAX) return false;
        appendMatching(host, name);
        ++depth;
    }
    if (host.length == 0 && drive >= 0) hostAppend(host, ".");  // "C:" alone: the current directory
    return !host.overflow;
}

bool parentIsDirectory(const char* host) {
    char parent[PATH_MAX];
    std::strncpy(parent, host, sizeof parent - 1);
    parent[sizeof parent - 1] = '\0';
    char* slash = std::strrchr(parent, '/');
    if (slash == nullptr) {
        std::strcpy(parent, ".");
    } else if (slash == parent) {
        parent[1] = '\0';
    } else {
        *slash = '\0';
    }
    struct stat st;
    return stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS says "path not found" when a directory on the way is missing, "file not found"
// when only the file is.
int16_t openError(const char* host, int err, bool writing) {
    if (err == ENOENT && host[0] != '\0' && !parentIsDirectory(host)) return dosErrPathNotFound;
    return dosErrorFromErrno(err, writing);
}

// Opens a DOS path on the host. A directory is refused as DOS refuses it (Linux would let
// it be opened for reading). O_NONBLOCK keeps a FIFO from blocking the open; it is cleared
// at once, so reads and writes behave as on a plain file.
int16_t openHost(const Text& path, int flags, bool writing, int& fd) {
    fd = -1;
    HostPath host;
    if (!resolvePath(textView(path), host)) return dosErrPathNotFound;
    // The DOS read-only attribute is a file without write permission: it refuses writing for
    // everybody, the superuser included, whom the host's permissions would let through.
    struct stat existing;
    if ((flags & O_ACCMODE) != O_RDONLY && stat(host.text, &existing) == 0 && S_ISREG(existing.st_mode) &&
        (existing.st_mode & 0222) == 0)
        return dosErrAccessDenied;
    int handle;
    do {
        handle = open(host.text, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return openError(host.text, errno, writing);
    struct stat st;
    if (fstat(handle, &st) != 0) {
        int err = errno;
        close(handle);
        return dosErrorFromErrno(err, writing);
    }
    if (S_ISDIR(st.st_mode)) {
        close(handle);
        return dosErrAccessDenied;
    }
    int status = fcntl(handle, F_GETFL);
    if (status >= 0) fcntl(handle, F_SETFL, status & ~O_NONBLOCK);
    fd = handle;
    return dosOk;
}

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
            err = dosErrorFromErrno(errno, false);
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
        if (at < 0) return dosErrorFromErrno(errno, true);
        ssize_t n = writeAt(f.handle, f.buffer, length, at);
        if (n < 0) return dosErrorFromErrno(errno, true);
        lseek(f.handle, at + n, SEEK_SET);
        return static_cast<size_t>(n) == length ? dosOk : dosErrDiskWrite;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(f.handle, f.buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dosErrorFromErrno(errno, true);
        if (n == 0) return dosErrDiskWrite;
        done += static_cast<size_t>(n);
    }
    return dosOk;
}

// A name against a wildcard pattern: "*" any run of characters, "?" any one character,
// letters in either case.
bool globMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || asciiUpper(pattern[p]) == asciiUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A DOS pattern: as globMatch, and a name without a dot has an empty extension, which a
// final ".*" takes too ("*.*" finds every name, "README" matches "READ*.*").
bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (globMatch(pattern, name)) return true;
    bool anyExtension = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
    return anyExtension && name.find('.') == std::string_view::npos &&
           globMatch(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace

int16_t dosErrorFromErrno(int err, bool writing) {
    switch (err) {
    case 0:
        return dosOk;
    case ENOENT:
        return dosErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return dosErrPathNotFound;
    case EMFILE:
    case ENFILE:
        return dosErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case EINVAL:
        return dosErrAccessDenied;
    case EBADF:
        return dosErrInvalidHandle;
    case EXDEV:
        return dosErrNotSameDevice;
    case EROFS:
        return dosErrCriticalBase + 0;  // write-protected
    case ENOMEDIUM:
        return dosErrCriticalBase + 2;  // drive not ready
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return writing ? dosErrDiskWrite : dosErrDiskRead;
    default:
        return writing ? dosErrDiskWrite : dosErrDiskRead;
    }
}

void dosMapDrive(char drive, std::string_view hostDir) {
    char letter = asciiUpper(drive);
    if (letter < 'A' || letter > 'Z') return;
    char* slot = driveDirectory[letter - 'A'];
    HostPath absolute;
    if (hostDir.empty() || hostDir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return;
        hostAppend(absolute, cwd);
        hostAppendComponent(absolute, hostDir);
    } else {
        hostAppend(absolute, hostDir);
    }
    if (absolute.overflow || std::memchr(absolute.text, '\0', absolute.length) != nullptr) return;
    // The real path, so that it compares with the host's current directory, which has its
    // links resolved; a directory that does not exist yet is kept as written.
    char real[PATH_MAX];
    if (realpath(absolute.text, real) != nullptr) {
        std::strcpy(absolute.text, real);
        absolute.length = std::strlen(real);
    }
    while (absolute.length > 1 && absolute.text[absolute.length - 1] == '/') absolute.text[--absolute.length] = '\0';
    if (std::strcmp(absolute.text, "/") == 0) absolute.text[0] = '\0';
    std::strcpy(slot, absolute.text);
}

bool dosHostPath(std::string_view dosPath, char* hostPath, size_t capacity) {
    HostPath host;
    if (!resolvePath(dosPath, host) || host.length >= capacity) return false;
    std::memcpy(hostPath, host.text, host.length + 1);
    return true;
}

int16_t textOpenRead(TextFile& f, const Text& path) {
    int fd;
    int16_t err = openHost(path, O_RDONLY, false, fd);
    resetTextFile(f, fd, false);
    return err;
}

int16_t textCreate(TextFile& f, const Text& path) {
    int fd;
    int16_t err = openHost(path, O_WRONLY | O_CREAT | O_TRUNC, true, fd);
    resetTextFile(f, fd, err == dosOk);
    return err;
}

int16_t textCreateNew(TextFile& f, const Text& path) {
    int fd;
    int16_t err = openHost(path, O_WRONLY | O_CREAT | O_EXCL, true, fd);
    if (err == dosErrAccessDenied && fileOpenTest(path, false) == dosOk) err = dosErrFileExists;
    resetTextFile(f, fd, err == dosOk);
    return err;
}

int16_t textOpenAppend(TextFile& f, const Text& path) {
    int fd;
    int16_t err = openHost(path, O_RDWR, true, fd);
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
                    if (end < 0 || ftruncate(f.handle, end) != 0) err = dosErrorFromErrno(errno, true);
                }
                if (err != dosOk) restoreAppend(f);
            }
        }
    }
    if (close(f.handle) != 0 && err == dosOk && f.output && errno != EINTR) err = dosErrorFromErrno(errno, true);
    resetTextFile(f, -1, false);
    return err;
}

int16_t recordOpen(RecordFile& f, const Text& path, uint16_t recordSize, bool readWrite) {
    int fd;
    int16_t err = openHost(path, readWrite ? O_RDWR : O_RDONLY, false, fd);
    f.handle = fd;
    f.recordSize = recordSize;
    f.position = 0;
    return err;
}

int16_t recordSeek(RecordFile& f, int32_t index) {
    if (f.handle < 0) return dosErrFileNotOpen;
    if (index < 0) return dosErrDiskRead;
    f.position = index;
    return dosOk;
}

int16_t recordRead(RecordFile& f, void* buffer) {
    if (f.handle < 0) return dosErrFileNotOpen;
    if (f.position < 0) return dosErrDiskRead;
    off_t at = static_cast<off_t>(f.position) * f.recordSize;
    size_t done = 0;
    while (done < f.recordSize) {
        ssize_t n =
            pread(f.handle, static_cast<uint8_t*>(buffer) + done, f.recordSize - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dosErrorFromErrno(errno, false);
        if (n == 0) return dosErrDiskRead;  // the record is not there whole
        done += static_cast<size_t>(n);
    }
    ++f.position;
    return dosOk;
}

int16_t recordClose(RecordFile& f) {
    if (f.handle < 0) return dosErrFileNotOpen;
    close(f.handle);
    f.handle = -1;
    return dosOk;
}

int16_t dosReplaceFile(const Text& from, const Text& to) {
    HostPath source, target;
    if (!resolvePath(textView(from), source) || !resolvePath(textView(to), target)) return dosErrPathNotFound;
    if (rename(source.text, target.text) == 0) return dosOk;
    int err = errno;
    if (err == ENOENT) {
        // The source missing is "file not found"; a missing directory on either side is "path not found".
        if (!parentIsDirectory(source.text) || !parentIsDirectory(target.text)) return dosErrPathNotFound;
        return dosErrFileNotFound;
    }
    return dosErrorFromErrno(err, true);
}

int16_t dosErase(const Text& path) {
    HostPath host;
    if (!resolvePath(textView(path), host)) return dosErrPathNotFound;
    if (unlink(host.text) == 0) return dosOk;
    return openError(host.text, errno, true);
}

int16_t fileOpenTest(const Text& path, bool readWrite) {
    int fd;
    int16_t err = openHost(path, readWrite ? O_RDWR : O_RDONLY, false, fd);
    if (fd >= 0) close(fd);
    return err;
}

int16_t dosFindFirst(const Text& pattern, uint8_t attrMask, DosSearchRec& found) {
    std::string_view dos = textView(pattern);
    size_t nameStart = 0;
    for (size_t i = 0; i < dos.size(); ++i)
        if (isSeparator(dos[i]) || (i == 1 && dos[i] == ':')) nameStart = i + 1;
    std::string_view namePattern = dos.substr(nameStart);

    HostPath dirPath;
    if (!resolvePath(dos.substr(0, nameStart), dirPath)) return dosErrPathNotFound;
    if (dirPath.length == 0) hostAppend(dirPath, ".");
    DIR* dir = opendir(dirPath.text);
    if (dir == nullptr) {
        int err = errno;
        return err == ENOENT || err == ENOTDIR ? int16_t{dosErrPathNotFound} : dosErrorFromErrno(err, false);
    }

    // Hidden, system and directory entries only come when the mask asks for them; a volume
    // label is never found, as the host has none.
    constexpr uint8_t readOnly = 0x01, hidden = 0x02, system = 0x04, directory = 0x10, archive = 0x20;
    constexpr uint8_t special = hidden | system | directory;
    char best[NAME_MAX + 1] = "";
    struct stat bestStat;
    uint8_t bestAttr = 0;
    bool haveBest = false;
    size_t dirLength = dirPath.length;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (namePattern.empty() || !wildcardMatch(namePattern, name)) continue;
        dirPath.length = dirLength;
        dirPath.text[dirLength] = '\0';
        hostAppendComponent(dirPath, name);
        struct stat st;
        if (dirPath.overflow || stat(dirPath.text, &st) != 0) continue;
        uint8_t attr = S_ISDIR(st.st_mode) ? directory : archive;
        if (name[0] == '.') attr |= hidden;
        if (access(dirPath.text, W_OK) != 0) attr |= readOnly;
        if ((attr & special & ~attrMask) != 0) continue;
        if (haveBest && std::strcmp(entry->d_name, best) >= 0) continue;
        std::strcpy(best, entry->d_name);
        bestStat = st;
        bestAttr = attr;
        haveBest = true;
    }
    closedir(dir);
    if (!haveBest) {
        bool wildcard = namePattern.find_first_of("*?") != std::string_view::npos;
        return wildcard ? int16_t{dosErrNoMoreFiles} : int16_t{dosErrFileNotFound};
    }
    found.attr = bestAttr;
    found.size = S_ISDIR(bestStat.st_mode)       ? 0
                 : bestStat.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                                 : static_cast<uint32_t>(bestStat.st_size);
    found.name = textOf(best);
    return dosOk;
}

uint8_t dosCurrentDrive() { return static_cast<uint8_t>(currentDrive()); }

void dosSelectDrive(uint8_t drive) {
    // A drive left at the host's root is not mapped: selecting it changes nothing.
    if (drive >= drives || driveDirectory[drive][0] == '\0' || drive == currentDrive()) return;
    if (chdir(driveDirectory[drive]) != 0) return;  // not checked, as DOS function 0Eh
}

int16_t dosCurrentDirectory(uint8_t drive, Text& path) {
    int which = drive == 0 ? currentDrive() : drive - 1;
    path = Text{};
    if (which < 0 || which >= drives) return dosErrInvalidDrive;
    textAppendChar(path, static_cast<char>('A' + which));
    textAppend(path, ":\\");
    // Each drive's current directory is the host's when the host's lies below the drive's
    // directory, else the drive's root.
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return dosErrPathNotFound;
    int prefix = rootPrefix(which, cwd);
    if (prefix < 0) return dosOk;
    const char* below = cwd + prefix;
    while (*below == '/') ++below;
    size_t length = std::strlen(below);
    if (path.length + length > textCapacity) return dosErrPathNotFound;
    for (size_t i = 0; i < length; ++i) textAppendChar(path, below[i] == '/' ? '\\' : below[i]);
    return dosOk;
}

int16_t dosChangeDirectory(const Text& path) {
    HostPath host;
    if (!resolvePath(textView(path), host) || host.length == 0) return dosErrPathNotFound;
    if (chdir(host.text) == 0) return dosOk;
    int err = errno;
    return err == ENOENT || err == ENOTDIR ? int16_t{dosErrPathNotFound} : dosErrorFromErrno(err, false);
}
