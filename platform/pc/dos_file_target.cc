// Where a path leads for a program about to write there: its links followed (only those the
// program may trust), what kind of thing stands at the end, and a device or pipe opened to be
// written where it stands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pc/clock.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"

namespace {

// Counted from 0, so links 0 to 15 are read; a seventeenth ends in ELOOP, which also stops a
// circle of links.
constexpr int linksFollowed = 16;  // as many as lead from a name to its file

// Opens the directory of host path t.path and takes its last component as the name.
int16_t openTarget(DosTarget& t) {
    char directory[PATH_MAX];
    const char* slash = std::strrchr(t.path.text, '/');
    const char* name = slash != nullptr ? slash + 1 : t.path.text;
    if (slash == nullptr)
        std::strcpy(directory, ".");
    else if (slash == t.path.text)
        std::strcpy(directory, "/");
    else
        std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - t.path.text), t.path.text);
    // A path ending in a slash, or in . or .., names a directory and leaves no entry to create or
    // replace.
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return dosNoteFailure(dosErrAccessDenied, t.path.text, EISDIR);
    if (std::strlen(name) > NAME_MAX) return dosNoteFailure(dosErrPathNotFound, t.path.text, ENAMETOOLONG);
    std::strcpy(t.name, name);
    t.directory = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory may be searchable without being readable. O_PATH needs no read permission and
    // still serves as the base for fstatat, readlinkat and openat.
    if (t.directory < 0 && errno == EACCES) t.directory = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t.directory >= 0) return dosOk;
    int err = errno;
    // ENOENT concerns the directory here, so it becomes path not found, not file not found.
    return dosNoteFailure(err == ENOENT || err == ENOTDIR ? int16_t{dosErrPathNotFound} : dosErrorFromErrno(err, true),
                          t.path.text, err);
}

}  // namespace

void dosCloseTarget(DosTarget& t) {
    if (t.directory >= 0) close(t.directory);
    t.directory = -1;
}

// On dosOk, t.directory is open and the caller ends with dosCloseTarget; t.exists tells whether
// t.st describes something there. The errors found after openTarget close the directory first.
int16_t dosResolveTarget(const Text& path, DosTarget& t) {
    if (!dosResolvePath(textView(path), t.path)) return dosNoteFailure(dosErrPathNotFound, t.path.text, ENAMETOOLONG);
    for (int links = 0;; ++links) {
        int16_t err = openTarget(t);
        if (err != dosOk) return err;
        if (fstatat(t.directory, t.name, &t.st, AT_SYMLINK_NOFOLLOW) != 0) {
            int e = errno;
            if (e == ENOENT) return dosOk;  // a new file
            dosCloseTarget(t);
            return dosNoteFailure(dosErrorFromErrno(e, true), t.path.text, e);
        }
        t.exists = true;
        if (!S_ISLNK(t.st.st_mode)) return dosOk;
        struct stat directory;
        // Trusted owners are this user, root and the owner of the directory holding the link. In a
        // directory of root's, a link made by another ordinary user is refused.
        bool trusted = fstat(t.directory, &directory) == 0 &&
                       (t.st.st_uid == geteuid() || t.st.st_uid == 0 || t.st.st_uid == directory.st_uid);
        char link[PATH_MAX];
        // readlinkat adds no terminator, so one byte is kept free for it.
        ssize_t n = trusted && links < linksFollowed ? readlinkat(t.directory, t.name, link, sizeof link - 1) : -1;
        dosCloseTarget(t);
        if (!trusted)
            return dosNoteFailure(dosErrAccessDenied, t.path.text, 0, "a link another user made; not followed");
        if (n < 0) return dosNoteFailure(dosErrPathNotFound, t.path.text, links < linksFollowed ? errno : ELOOP);
        link[n] = '\0';
        // The next name may not exist, and the loop returns without touching this flag in that
        // case.
        t.exists = false;
        HostPath next;
        // A relative target counts from the link's directory: node/kezboard.lst pointing to
        // ../shared/kezboard.lst becomes node/../shared/kezboard.lst.
        if (link[0] != '/') {
            const char* slash = std::strrchr(t.path.text, '/');
            if (slash != nullptr)
                hostPathAppend(next, std::string_view(t.path.text, static_cast<size_t>(slash - t.path.text + 1)));
        }
        hostPathAppend(next, link);
        if (next.overflow) return dosNoteFailure(dosErrPathNotFound, t.path.text, ENAMETOOLONG);
        t.path = next;
    }
}

// Follows links through stat, without the owner test of dosResolveTarget. A link to nothing gives
// kind none, like a free name.
int16_t dosFileKind(const Text& path, DosFileKind& kind) {
    kind = DosFileKind::none;
    HostPath host;
    if (!dosResolvePath(textView(path), host)) return dosNoteFailure(dosErrPathNotFound, host.text, ENAMETOOLONG);
    struct stat st;
    if (stat(host.text, &st) != 0) {
        int err = errno;
        if (err == ENOENT && hostParentIsDirectory(host.text)) return dosOk;
        return dosNoteFailure(dosOpenError(host.text, err, false), host.text, err);
    }
    if (S_ISREG(st.st_mode))
        kind = DosFileKind::file;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = DosFileKind::device;
    else if (S_ISFIFO(st.st_mode))
        kind = DosFileKind::pipe;
    else if (S_ISDIR(st.st_mode))
        kind = DosFileKind::directory;
    else
        kind = DosFileKind::other;
    return dosOk;
}

bool dosPathNamesHandle(const Text& path, int handle) {
    HostPath host;
    struct stat named, opened;
    // Inode numbers repeat between file systems, so the device must match too. The order of the
    // tests keeps either struct from being compared before it is filled; any failure answers
    // false.
    return dosResolvePath(textView(path), host) && stat(host.text, &named) == 0 && fstat(handle, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

int16_t dosOpenDevice(const Text& path, int& handle) {
    handle = -1;
    DosTarget t;
    int16_t err = dosResolveTarget(path, t);
    if (err != dosOk) return err;
    // O_NONBLOCK makes a pipe without a reader fail with ENXIO instead of blocking inside openat.
    // O_NOFOLLOW refuses a link put in place of the name after it was resolved.
    int fd;
    // A pipe nobody reads yet (ENXIO) is waited on as a shell's redirection waits, with the
    // program's requests (Ctrl-C, signals) acted on between the tries.
    while ((fd = openat(t.directory, t.name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) < 0 &&
           (errno == ENXIO || errno == EINTR))
        pauseMs(100);
    // Saved before the directory is closed, since close may change errno.
    int openErr = errno;
    dosCloseTarget(t);
    if (fd < 0) return dosNoteFailure(dosOpenError(t.path.text, openErr, true), t.path.text, openErr);
    struct stat st;
    int status = fcntl(fd, F_GETFL);
    // The type is read from the opened descriptor, so it holds for what will be written.
    // O_NONBLOCK is then cleared, or a full pipe would give EAGAIN instead of making the writer
    // wait.
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return dosNoteFailure(dosErrAccessDenied, t.path.text, 0, "not a device or pipe");
    }
    dosNoteOpened(fd, t.path.text);
    handle = fd;
    return dosOk;
}
