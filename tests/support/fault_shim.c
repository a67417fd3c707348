// A library the failing-step tests preload into the door (LD_PRELOAD): it counts the file
// operations on files under one directory and fails the Nth of them, as a full disk, a bad
// sector or a refusal would, or kills the process there, before the operation is done.
//
//   KEZ_FAULT_DIR=DIR      only operations on paths under DIR (and on handles opened there)
//                          count
//   KEZ_FAULT_AT=N         the operation that fails (1 = the first); none when unset
//   KEZ_FAULT_KILL=1       SIGKILL at that operation instead of failing it
//   KEZ_FAULT_REPORT=FILE  gets one line "N OPERATION PATH" when the fault is made
//   KEZ_FAULT_NAMED=1      nameless files (O_TMPFILE) are refused as on a file system
//                          without them (not counted)
//
// The operations: open, read, write, seek, lock, rename, link, unlink, close, truncate,
// chmod, chown and sync, in every form the C library offers.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <errno.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Handles numbered from here up are not tracked: their operations pass through uncounted.
#define MAX_HANDLES 4096
// Indexed by handle: true while it belongs to a file opened under the directory. opened sets the
// mark and close clears it.
static bool watched[MAX_HANDLES];
// The directory as realpath gives it: absolute, links resolved, no slash at the end (unless it is
// the root). Paths are compared with it as text.
static char directory[4096];
// 0 means that no directory is set, and then no path is watched.
static size_t directoryLength = 0;
static long failAt = 0;
// Moves only while a fault is asked for, and goes on past failAt, so just one operation fails in a
// process.
static long counted = 0;
static bool killing = false;
static bool named = false;
static const char* report = NULL;
static bool ready = false;

// Reads the settings once, at the first call that needs them. ready is set before the work, so
// that a wrapper reached from in here returns at once instead of starting over.
static void setUp(void) {
    if (ready) return;
    ready = true;
    const char* dir = getenv("KEZ_FAULT_DIR");
    if (dir != NULL && realpath(dir, directory) != NULL) directoryLength = strlen(directory);
    const char* at = getenv("KEZ_FAULT_AT");
    // Text that is not a number gives 0, which makes no fault.
    failAt = at != NULL ? atol(at) : 0;
    // Only the variable's presence counts, here and for KEZ_FAULT_NAMED: KEZ_FAULT_KILL=0 kills
    // too.
    killing = getenv("KEZ_FAULT_KILL") != NULL;
    named = getenv("KEZ_FAULT_NAMED") != NULL;
    report = getenv("KEZ_FAULT_REPORT");
}

// Finds the next definition after this library's own, normally the C library's. Calling the
// function by its plain name would come back into the wrapper and be counted.
#define REAL(type, name) ((type)dlsym(RTLD_NEXT, name))

static bool handleWatched(int fd) { return fd >= 0 && fd < MAX_HANDLES && watched[fd]; }

// True when path (relative to dirfd) lies under the directory.
static bool pathWatched(int dirfd, const char* path) {
    // openAt asks about the path before it calls faultHere, so the settings must be read here as
    // well.
    setUp();
    if (directoryLength == 0 || path == NULL) return false;
    if (path[0] != '/') {
        // A relative path is judged by where it starts, not by its own text: by the mark of the
        // directory handle here, by the current directory below. From /tmp/kez, with that as the
        // directory, bbs/sysdat1.dat counts.
        if (dirfd != AT_FDCWD) return handleWatched(dirfd);
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == NULL) return false;
        return strncmp(cwd, directory, directoryLength) == 0 &&
               (cwd[directoryLength] == '/' || cwd[directoryLength] == '\0');
    }
    // The character after the prefix must end the name: for /tmp/kez, /tmp/kez/a counts but
    // /tmp/kez2/a does not. The path is not resolved, so one that reaches the directory through a
    // link does not match.
    return strncmp(path, directory, directoryLength) == 0 &&
           (path[directoryLength] == '/' || path[directoryLength] == '\0');
}

// Counts an operation that concerns the directory; true when it is the one to fail (the
// process is killed instead when that was asked for).
static bool faultHere(bool concerned, const char* operation, const char* what) {
    setUp();
    // The order matters: the counter moves only for a concerned operation while a fault is set.
    // With N = 3 the first two pass, the third returns true and the fourth makes the count 4 and
    // passes again.
    if (!concerned || failAt <= 0 || ++counted != failAt) return false;
    if (report != NULL) {
        // The real functions are used throughout, so writing the report is neither counted nor
        // failed, even when it lies in the watched directory. O_APPEND keeps the lines of earlier
        // processes.
        int fd = REAL(int (*)(const char*, int, ...), "open")(report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char line[4200];
            int n = snprintf(line, sizeof line, "%ld %s %s\n", counted, operation, what ? what : "");
            if (n > 0) REAL(ssize_t(*)(int, const void*, size_t), "write")(fd, line, (size_t)n);
            REAL(int (*)(int), "close")(fd);
        }
    }
    // Comes after the report, as nothing runs after SIGKILL: no exit handler, no flushing of
    // buffers.
    if (killing) kill(getpid(), SIGKILL);
    return true;
}

// The buffer is shared, so a name holds only until the next call; the wrappers use it at once.
static const char* handleName(int fd) {
    static char name[64];
    snprintf(name, sizeof name, "handle %d", fd);
    return name;
}

// Takes the result of an open, failed ones (-1) included. The mark is written even when false,
// because handle numbers are reused and an old mark could remain.
static int opened(int fd, bool concerned) {
    if (fd >= 0 && fd < MAX_HANDLES) watched[fd] = concerned;
    return fd;
}

static int openAt(int dirfd, const char* path, int flags, mode_t mode, const char* operation) {
    bool concerned = pathWatched(dirfd, path);
    // O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared; a simple test would
    // refuse plain directory opens too. Standing before faultHere keeps the refusal out of the
    // count.
    if (concerned && named && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (faultHere(concerned, operation, path)) {
        // An open for reading fails like a bad sector, any other like a full disk.
        errno = (flags & O_ACCMODE) == O_RDONLY ? EIO : ENOSPC;
        return -1;
    }
    // The mode can be passed every time, since openat ignores it when no file is created.
    return opened(REAL(int (*)(int, const char*, int, ...), "openat")(dirfd, path, flags, mode), concerned);
}

// The third argument is read only when the flags call for one; fetching an argument the caller did
// not pass is undefined.
#define MODE_OF(flags, args) \
    ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0)

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = MODE_OF(flags, args);
    va_end(args);
    return openAt(AT_FDCWD, path, flags, mode, "open");
}
// Programs built for large files may call the 64 names. They share openAt and the report's word
// "open", so the numbering does not depend on which is used.
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = MODE_OF(flags, args);
    va_end(args);
    return openAt(AT_FDCWD, path, flags, mode, "open");
}
int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = MODE_OF(flags, args);
    va_end(args);
    return openAt(dirfd, path, flags, mode, "open");
}
int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = MODE_OF(flags, args);
    va_end(args);
    return openAt(dirfd, path, flags, mode, "open");
}
int creat(const char* path, mode_t mode) { return openAt(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, "open"); }

// Defines the wrapper of a call that works on a handle. params must name the handle fd, as the
// body uses it, and args repeats the names in calling order. The name serves both for the lookup
// and as the report's operation.
#define KEZ_FAULT_HANDLE(result, name, errorCode, params, args)         \
    result name params {                                                \
        if (faultHere(handleWatched(fd), #name, handleName(fd))) {      \
            errno = errorCode;                                          \
            return -1;                                                  \
        }                                                               \
        return REAL(result(*) params, #name) args;                      \
    }

// The error suits the call: EIO for reading, seeking, truncating and syncing, ENOSPC for writing,
// ENOLCK for locking, EPERM for mode and owner.
KEZ_FAULT_HANDLE(ssize_t, read, EIO, (int fd, void* b, size_t n), (fd, b, n))
KEZ_FAULT_HANDLE(ssize_t, pread, EIO, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
KEZ_FAULT_HANDLE(ssize_t, pread64, EIO, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
KEZ_FAULT_HANDLE(ssize_t, readv, EIO, (int fd, const struct iovec* v, int n), (fd, v, n))
KEZ_FAULT_HANDLE(ssize_t, write, ENOSPC, (int fd, const void* b, size_t n), (fd, b, n))
KEZ_FAULT_HANDLE(ssize_t, pwrite, ENOSPC, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
KEZ_FAULT_HANDLE(ssize_t, pwrite64, ENOSPC, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
KEZ_FAULT_HANDLE(ssize_t, writev, ENOSPC, (int fd, const struct iovec* v, int n), (fd, v, n))
KEZ_FAULT_HANDLE(ssize_t, pwritev, ENOSPC, (int fd, const struct iovec* v, int n, off_t o), (fd, v, n, o))
KEZ_FAULT_HANDLE(ssize_t, pwritev64, ENOSPC, (int fd, const struct iovec* v, int n, off_t o), (fd, v, n, o))
KEZ_FAULT_HANDLE(off_t, lseek, EIO, (int fd, off_t o, int w), (fd, o, w))
KEZ_FAULT_HANDLE(off_t, lseek64, EIO, (int fd, off_t o, int w), (fd, o, w))
KEZ_FAULT_HANDLE(int, flock, ENOLCK, (int fd, int op), (fd, op))
KEZ_FAULT_HANDLE(int, ftruncate, EIO, (int fd, off_t l), (fd, l))
KEZ_FAULT_HANDLE(int, ftruncate64, EIO, (int fd, off_t l), (fd, l))
KEZ_FAULT_HANDLE(int, fchmod, EPERM, (int fd, mode_t m), (fd, m))
KEZ_FAULT_HANDLE(int, fchown, EPERM, (int fd, uid_t u, gid_t g), (fd, u, g))
KEZ_FAULT_HANDLE(int, fsync, EIO, (int fd), (fd))
KEZ_FAULT_HANDLE(int, fdatasync, EIO, (int fd), (fd))

int close(int fd) {
    // The mark is read before it is cleared, and cleared before the real close: once the number is
    // free, another thread's open may get it and set a mark that must stay.
    bool concerned = handleWatched(fd);
    if (fd >= 0 && fd < MAX_HANDLES) watched[fd] = false;
    int result = REAL(int (*)(int), "close")(fd);
    // A close that fails has closed the handle all the same, as Linux's does.
    if (faultHere(concerned, "close", handleName(fd))) {
        // The caller sees a failure but must not close again. A kill at this step likewise comes
        // after the real close.
        errno = EIO;
        return -1;
    }
    return result;
}

// As the handle form, but watch and what are expressions over the parameters: whether the call
// counts, and the path to report.
#define KEZ_FAULT_PATH(result, name, errorCode, watch, what, params, args) \
    result name params {                                                   \
        if (faultHere(watch, #name, what)) {                               \
            errno = errorCode;                                             \
            return -1;                                                     \
        }                                                                  \
        return REAL(result(*) params, #name) args;                         \
    }

// A rename counts once when either end lies under the directory, and the report names the target.
// A link counts by its new name only.
KEZ_FAULT_PATH(int, rename, EIO, pathWatched(AT_FDCWD, from) || pathWatched(AT_FDCWD, to), to,
               (const char* from, const char* to), (from, to))
KEZ_FAULT_PATH(int, renameat, EIO, pathWatched(fromDir, from) || pathWatched(toDir, to), to,
               (int fromDir, const char* from, int toDir, const char* to), (fromDir, from, toDir, to))
KEZ_FAULT_PATH(int, renameat2, EIO, pathWatched(fromDir, from) || pathWatched(toDir, to), to,
               (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
               (fromDir, from, toDir, to, flags))
KEZ_FAULT_PATH(int, link, EIO, pathWatched(AT_FDCWD, to), to, (const char* from, const char* to), (from, to))
KEZ_FAULT_PATH(int, linkat, EIO, pathWatched(toDir, to), to,
               (int fromDir, const char* from, int toDir, const char* to, int flags),
               (fromDir, from, toDir, to, flags))
KEZ_FAULT_PATH(int, unlink, EIO, pathWatched(AT_FDCWD, path), path, (const char* path), (path))
KEZ_FAULT_PATH(int, unlinkat, EIO, pathWatched(dir, path), path, (int dir, const char* path, int flags),
               (dir, path, flags))
KEZ_FAULT_PATH(int, truncate, EIO, pathWatched(AT_FDCWD, path), path, (const char* path, off_t l), (path, l))
KEZ_FAULT_PATH(int, chmod, EPERM, pathWatched(AT_FDCWD, path), path, (const char* path, mode_t m), (path, m))
KEZ_FAULT_PATH(int, fchmodat, EPERM, pathWatched(dir, path), path, (int dir, const char* path, mode_t m, int f),
               (dir, path, m, f))
KEZ_FAULT_PATH(int, chown, EPERM, pathWatched(AT_FDCWD, path), path, (const char* path, uid_t u, gid_t g),
               (path, u, g))
KEZ_FAULT_PATH(int, fchownat, EPERM, pathWatched(dir, path), path,
               (int dir, const char* path, uid_t u, gid_t g, int f), (dir, path, u, g, f))
