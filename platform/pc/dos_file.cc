// DOS files opened on the host by name, and the host's errors as the codes DOS would give.
#include "platform/pc/dos_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file_internal.h"

namespace {

constexpr int16_t dosErrNotSameDevice = 17;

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

int16_t dosOpenError(const char* host, int err, bool writing) {
    if (err == ENOENT && host[0] != '\0' && !hostParentIsDirectory(host)) return dosErrPathNotFound;
    return dosErrorFromErrno(err, writing);
}

// Opens a DOS path on the host. A directory is refused as DOS refuses it (Linux would let
// it be opened for reading). O_NONBLOCK keeps a FIFO from blocking the open; it is cleared
// at once, so reads and writes behave as on a plain file.
int16_t dosOpenHost(const Text& path, int flags, bool writing, int& fd) {
    fd = -1;
    HostPath host;
    if (!dosResolvePath(textView(path), host)) return dosNoteFailure(dosErrPathNotFound, host.text, ENAMETOOLONG);
    // The DOS read-only attribute is a file without write permission: it refuses writing for
    // everybody, the superuser included, whom the host's permissions would let through.
    struct stat existing;
    if ((flags & O_ACCMODE) != O_RDONLY && stat(host.text, &existing) == 0 && S_ISREG(existing.st_mode) &&
        (existing.st_mode & 0222) == 0)
        return dosNoteFailure(dosErrAccessDenied, host.text, 0, "the file is read-only");
    int handle;
    do {
        handle = open(host.text, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        int err = errno;
        return dosNoteFailure(dosOpenError(host.text, err, writing), host.text, err);
    }
    struct stat st;
    if (fstat(handle, &st) != 0) {
        int err = errno;
        close(handle);
        return dosNoteFailure(dosErrorFromErrno(err, writing), host.text, err);
    }
    if (S_ISDIR(st.st_mode)) {
        close(handle);
        return dosNoteFailure(dosErrAccessDenied, host.text, EISDIR);
    }
    int status = fcntl(handle, F_GETFL);
    if (status < 0 || fcntl(handle, F_SETFL, status & ~O_NONBLOCK) != 0) {
        int err = errno;
        close(handle);
        return dosNoteFailure(dosErrorFromErrno(err, writing), host.text, err);
    }
    fd = handle;
    dosNoteOpened(handle, host.text);
    return dosOk;
}

int16_t dosErase(const Text& path) {
    HostPath host;
    if (!dosResolvePath(textView(path), host)) return dosErrPathNotFound;
    if (unlink(host.text) == 0) return dosOk;
    int err = errno;
    return dosNoteFailure(dosOpenError(host.text, err, true), host.text, err);
}

int16_t dosTruncate(const Text& path, int64_t size) {
    int fd;
    int16_t err = dosOpenHost(path, O_WRONLY, true, fd);
    if (err != dosOk) return err;
    int result;
    do {
        result = ftruncate(fd, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) err = dosHandleErrno(fd, true);
    close(fd);
    return err;
}

int16_t fileOpenTest(const Text& path, bool readWrite) {
    int fd;
    int16_t err = dosOpenHost(path, readWrite ? O_RDWR : O_RDONLY, false, fd);
    if (fd >= 0) close(fd);
    return err;
}

int16_t dosHandleNamesPath(int handle, const Text& path, bool& same) {
    same = false;
    struct stat opened;
    if (fstat(handle, &opened) != 0) return dosHandleErrno(handle, false);
    HostPath host;
    if (!dosResolvePath(textView(path), host)) return dosErrPathNotFound;
    struct stat named;
    if (stat(host.text, &named) != 0) return dosOk;  // renamed away and nothing in its place
    same = named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    return dosOk;
}

bool dosHandleIsDevice(int handle) { return isatty(handle) == 1; }

bool dosHandleReaderGone(int handle) {
    // Asked for no events, poll reports only the errors: POLLERR on a pipe without a reader,
    // POLLHUP on a socket whose peer has closed; a plain file reports neither.
    pollfd p{handle, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}
