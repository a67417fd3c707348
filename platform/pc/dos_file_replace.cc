// New files that take the place of others, and files written where they stand. A new file
// is made nameless in the directory of the file it replaces (O_TMPFILE), or where the file
// system cannot, exclusively under a name nobody can foresee; it is given the old file's
// owner, group and mode before anything is written, and gets a name only when it is
// complete, at once renamed over the old one. A name that stands is never opened, followed
// or emptied, so nobody who can write in the directory can turn the write elsewhere.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pc/clock.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"
#include "platform/pc/program.h"

namespace {

constexpr int linksFollowed = 16;  // as many as lead from a name to its file
constexpr int nameTries = 64;      // names tried for one temporary file before giving up
constexpr int replacementSlots = 8;
constexpr size_t temporaryLength = 12;  // "KB", six letters or digits, ".TMP"

// A replacement under way: the new file, and where it goes once complete.
struct Replacement {
    int handle = -1;
    int directory = -1;                        // of the file replaced
    char name[NAME_MAX + 1] = "";              // of the file replaced, in directory
    char temporary[temporaryLength + 1] = "";  // the new file's name in directory; "" while it has none
    char hostPath[PATH_MAX] = "";              // of the file replaced, for the failures' notes
};
Replacement replacements[replacementSlots];

// The owner or group the latest replacement could not keep.
DosOwnerRefusal refusal;

// Where a path leads once its links are followed: the directory holding the file (open), the
// file's name in it, its host path, and what stands there now.
struct Target {
    int directory = -1;
    char name[NAME_MAX + 1] = "";
    HostPath path;
    bool exists = false;
    struct stat st {};
};

void closeTarget(Target& t) {
    if (t.directory >= 0) close(t.directory);
    t.directory = -1;
}

// Opens the directory of host path t.path and takes its last component as the name.
int16_t openTarget(Target& t) {
    char directory[PATH_MAX];
    const char* slash = std::strrchr(t.path.text, '/');
    const char* name = slash != nullptr ? slash + 1 : t.path.text;
    if (slash == nullptr)
        std::strcpy(directory, ".");
    else if (slash == t.path.text)
        std::strcpy(directory, "/");
    else
        std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - t.path.text), t.path.text);
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return dosNoteFailure(dosErrAccessDenied, t.path.text, EISDIR);
    if (std::strlen(name) > NAME_MAX) return dosNoteFailure(dosErrPathNotFound, t.path.text, ENAMETOOLONG);
    std::strcpy(t.name, name);
    t.directory = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (t.directory < 0 && errno == EACCES) t.directory = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t.directory >= 0) return dosOk;
    int err = errno;
    return dosNoteFailure(err == ENOENT || err == ENOTDIR ? int16_t{dosErrPathNotFound} : dosErrorFromErrno(err, true),
                          t.path.text, err);
}

// Follows the links from DOS path `path` to the file they stand for. A link is followed only
// when the user the program runs as, the superuser or the directory's owner made it: one that
// another user who may write in the directory put there is refused, not followed.
int16_t resolveTarget(const Text& path, Target& t) {
    if (!dosResolvePath(textView(path), t.path)) return dosNoteFailure(dosErrPathNotFound, t.path.text, ENAMETOOLONG);
    for (int links = 0;; ++links) {
        int16_t err = openTarget(t);
        if (err != dosOk) return err;
        if (fstatat(t.directory, t.name, &t.st, AT_SYMLINK_NOFOLLOW) != 0) {
            int e = errno;
            if (e == ENOENT) return dosOk;  // a new file
            closeTarget(t);
            return dosNoteFailure(dosErrorFromErrno(e, true), t.path.text, e);
        }
        t.exists = true;
        if (!S_ISLNK(t.st.st_mode)) return dosOk;
        struct stat directory;
        bool trusted = fstat(t.directory, &directory) == 0 &&
                       (t.st.st_uid == geteuid() || t.st.st_uid == 0 || t.st.st_uid == directory.st_uid);
        char link[PATH_MAX];
        ssize_t n = trusted && links < linksFollowed ? readlinkat(t.directory, t.name, link, sizeof link - 1) : -1;
        closeTarget(t);
        if (!trusted)
            return dosNoteFailure(dosErrAccessDenied, t.path.text, 0, "a link another user made; not followed");
        if (n < 0) return dosNoteFailure(dosErrPathNotFound, t.path.text, links < linksFollowed ? errno : ELOOP);
        link[n] = '\0';
        t.exists = false;
        HostPath next;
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

Replacement* replacementOf(int handle) {
    for (Replacement& r : replacements)
        if (r.handle == handle && handle >= 0) return &r;
    return nullptr;
}

// A name for a temporary file that nobody can foresee: "KB", six hexadecimal digits from the
// system's random source, ".TMP" (the form the door's temporary files have always had).
void temporaryName(char (&name)[temporaryLength + 1]) {
    static constexpr char digits[] = "0123456789ABCDEF";
    static uint32_t counter = 0;
    uint8_t random[6];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        TimeOfDay now = dosGetTime();
        uint64_t mixed = (static_cast<uint64_t>(programProcessId()) << 24) ^ (++counter * 0x9E3779B97F4A7C15ull) ^
                         (static_cast<uint64_t>(now.second) << 8 | now.hundredths);
        for (uint8_t& b : random) b = static_cast<uint8_t>(mixed >>= 8);
    }
    std::memcpy(name, "KB", 2);
    for (size_t i = 0; i < sizeof random; ++i) name[2 + i] = digits[random[i] % 16];
    std::memcpy(name + 8, ".TMP", 5);
}

int hexDigit(char c) {
    c = dosUpper(c);
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool isTemporaryName(const char* name) {
    if (std::strlen(name) != temporaryLength || dosUpper(name[0]) != 'K' || dosUpper(name[1]) != 'B') return false;
    for (size_t i = 2; i < 8; ++i)
        if (hexDigit(name[i]) < 0) return false;
    return name[8] == '.' && dosUpper(name[9]) == 'T' && dosUpper(name[10]) == 'M' && dosUpper(name[11]) == 'P';
}

// An older door named its temporary file after its process, the id in the hexadecimal digits.
bool namedAfterRunningProgram(const char* name) {
    uint32_t id = 0;
    for (size_t i = 2; i < 8; ++i) id = id * 16 + static_cast<uint32_t>(hexDigit(name[i]));
    return programProcessRuns(id);
}

// Removes the temporary files that programs killed while writing left in the directory:
// regular files of the temporaries' form, of this user, that no running program holds (each
// holds a lock on its own as long as it runs) and whose digits name no running program. Links
// and other users' files stay.
void removeStaleTemporaries(const Target& t) {
    int listing = openat(t.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        if (!isTemporaryName(entry->d_name)) continue;
        struct stat named;
        if (fstatat(listing, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != geteuid() || namedAfterRunningProgram(entry->d_name))
            continue;
        int fd = openat(listing, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened;
        bool stale = fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
                     flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale && unlinkat(listing, entry->d_name, 0) == 0) {
            // The sysop reads the log elsewhere: the directory is named in full.
            char cwd[PATH_MAX] = "";
            if (t.path.text[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr) std::strcat(cwd, "/");
            const char* slash = std::strrchr(t.path.text, '/');
            int directoryLength = slash != nullptr ? static_cast<int>(slash - t.path.text + 1) : 0;
            char line[2 * PATH_MAX + 80];
            std::snprintf(line, sizeof line, "removed %s%.*s%s, left by a program that no longer runs", cwd,
                          directoryLength, t.path.text, entry->d_name);
            programLog(line);
        }
        close(fd);
    }
    closedir(dir);
}

// The user or group name of an id, or the id itself when the host has no name for it.
void nameOf(bool group, unsigned id, char (&name)[64]) {
    char buffer[4096];
    if (group) {
        struct group g, *found = nullptr;
        if (getgrgid_r(id, &g, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
            std::snprintf(name, sizeof name, "%s", found->gr_name);
            return;
        }
    } else {
        struct passwd p, *found = nullptr;
        if (getpwuid_r(id, &p, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
            std::snprintf(name, sizeof name, "%s", found->pw_name);
            return;
        }
    }
    std::snprintf(name, sizeof name, "%u", id);
}

// Gives the new file open on fd the owner and group `wanted` has; false when the host does
// not let this user (a user may give a file neither to another user nor to a group of
// which it is no member), with the reason in `refusal`.
bool giveOwnership(int fd, const struct stat& wanted, const char* hostPath, int16_t& err) {
    struct stat mine;
    if (fstat(fd, &mine) != 0) {
        err = dosHandleErrno(fd, true);
        return false;
    }
    uid_t owner = mine.st_uid != wanted.st_uid ? wanted.st_uid : static_cast<uid_t>(-1);
    gid_t group = mine.st_gid != wanted.st_gid ? wanted.st_gid : static_cast<gid_t>(-1);
    if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) && fchown(fd, owner, group) != 0) {
        int e = errno;
        refusal.group = owner == static_cast<uid_t>(-1);
        nameOf(refusal.group, refusal.group ? wanted.st_gid : wanted.st_uid, refusal.name);
        char cwd[PATH_MAX] = "";
        if (hostPath[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr) std::strcat(cwd, "/");
        std::snprintf(refusal.hostPath, sizeof refusal.hostPath, "%s%s", cwd, hostPath);
        err = dosNoteHandleFailure(dosErrAccessDenied, fd, e == EPERM ? 0 : e,
                                   refusal.group ? "its group cannot be given to a new file by this user"
                                                 : "owned by another user, to whom this user may not give a new file");
        return false;
    }
    if (fchmod(fd, wanted.st_mode & 07777) != 0) {
        err = dosHandleErrno(fd, true);
        return false;
    }
    return true;
}

// Gives the nameless file open on handle the name `temporary` in the directory.
bool linkNameless(const Replacement& r, const char* temporary, int& err) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", r.handle);
    if (linkat(AT_FDCWD, self, r.directory, temporary, AT_SYMLINK_FOLLOW) == 0) return true;
    err = errno;
    if (err == EEXIST) return false;
    // Without /proc, a program with the right to it links the handle itself.
    if (linkat(r.handle, "", r.directory, temporary, AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) err = EEXIST;
    return false;
}

void forget(Replacement& r) {
    if (r.temporary[0] != '\0') unlinkat(r.directory, r.temporary, 0);
    close(r.handle);
    close(r.directory);
    r = Replacement{};
}

}  // namespace

bool dosNamelessReplacements = true;

int16_t dosCreateReplacement(const Text& target, int& handle) {
    handle = -1;
    Replacement* r = nullptr;
    for (Replacement& slot : replacements)
        if (slot.handle < 0) r = &slot;
    if (r == nullptr) return dosErrTooManyOpenFiles;
    Target t;
    int16_t err = resolveTarget(target, t);
    if (err != dosOk) return err;
    if (t.exists && !S_ISREG(t.st.st_mode)) {
        closeTarget(t);
        return dosNoteFailure(dosErrAccessDenied, t.path.text, S_ISDIR(t.st.st_mode) ? EISDIR : 0,
                              "not a regular file");
    }
    // DOS replaces no read-only file, so a file the sysop protected stays.
    if (t.exists && (t.st.st_mode & 0222) == 0) {
        closeTarget(t);
        return dosNoteFailure(dosErrAccessDenied, t.path.text, 0, "the file is read-only");
    }
    removeStaleTemporaries(t);
    mode_t mode = t.exists ? 0600 : 0666;
    char temporary[temporaryLength + 1] = "";
    int fd = dosNamelessReplacements ? openat(t.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1;
    int openErr = dosNamelessReplacements ? errno : EOPNOTSUPP;
    // A file system without nameless files: a name of its own, made only if none stands.
    for (int tries = 0; fd < 0 && tries < nameTries &&
                        (openErr == EOPNOTSUPP || openErr == EISDIR || openErr == EINVAL || openErr == EEXIST);
         ++tries) {
        temporaryName(temporary);
        fd = openat(t.directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        openErr = errno;
        // Held as long as the file is written: another program's clearing of stale files
        // leaves it alone. One that removed it in the moment before is seen in its link count.
        struct stat st;
        if (fd >= 0 && (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0)) {
            close(fd);
            fd = -1;
            openErr = EEXIST;
        }
    }
    if (fd < 0) {
        closeTarget(t);
        return dosNoteFailure(dosOpenError(t.path.text, openErr, true), t.path.text, openErr);
    }
    if (temporary[0] == '\0') flock(fd, LOCK_EX);  // named only at the end, locked already then
    dosNoteOpened(fd, t.path.text);
    if (t.exists && !giveOwnership(fd, t.st, t.path.text, err)) {
        if (temporary[0] != '\0') unlinkat(t.directory, temporary, 0);
        close(fd);
        closeTarget(t);
        return err;
    }
    r->handle = fd;
    r->directory = t.directory;
    std::strcpy(r->name, t.name);
    std::strcpy(r->temporary, temporary);
    std::snprintf(r->hostPath, sizeof r->hostPath, "%s", t.path.text);
    handle = fd;
    return dosOk;
}

int16_t dosPutInPlace(int handle) {
    Replacement* r = replacementOf(handle);
    if (r == nullptr) return dosErrInvalidHandle;
    struct stat now;
    if (fstatat(r->directory, r->name, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
        (now.st_mode & 0222) == 0) {
        int16_t err = dosNoteFailure(dosErrAccessDenied, r->hostPath, 0, "the file is read-only");
        forget(*r);
        return err;
    }
    int err = 0;
    for (int tries = 0; r->temporary[0] == '\0' && tries < nameTries; ++tries) {
        char temporary[temporaryLength + 1];
        temporaryName(temporary);
        if (linkNameless(*r, temporary, err)) std::strcpy(r->temporary, temporary);
        if (err != EEXIST) break;
    }
    if (r->temporary[0] == '\0') {
        int16_t code = dosNoteFailure(dosErrorFromErrno(err, true), r->hostPath, err);
        forget(*r);
        return code;
    }
    if (renameat(r->directory, r->temporary, r->directory, r->name) != 0) {
        int e = errno;
        int16_t code = dosNoteFailure(dosErrorFromErrno(e, true), r->hostPath, e);
        forget(*r);
        return code;
    }
    r->temporary[0] = '\0';
    int closed = close(r->handle);
    int closeErr = errno;
    close(r->directory);
    *r = Replacement{};
    // The file is in place; a close that reports an error of the file system says its data
    // may not all be there, which the program must hear.
    if (closed != 0 && closeErr != EINTR)
        return dosNoteHandleFailure(dosErrorFromErrno(closeErr, true), handle, closeErr);
    return dosOk;
}

int16_t dosClose(int handle) {
    if (handle < 0) return dosErrInvalidHandle;
    if (Replacement* r = replacementOf(handle)) {
        forget(*r);
        return dosOk;
    }
    if (close(handle) != 0 && errno != EINTR) return dosHandleErrno(handle, true);
    return dosOk;
}

bool dosReplacementRefused(DosOwnerRefusal& out) {
    if (refusal.name[0] == '\0') return false;
    out = refusal;
    return true;
}

void dosDiscardReplacements() {
    for (Replacement& r : replacements)
        if (r.handle >= 0) forget(r);
    refusal = DosOwnerRefusal{};
}

int16_t dosCopyAccess(int fromHandle, int toHandle) {
    struct stat from;
    if (fstat(fromHandle, &from) != 0) return dosHandleErrno(fromHandle, false);
    int16_t err = dosOk;
    giveOwnership(toHandle, from, dosHandlePath(toHandle), err);
    return err;
}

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
    return dosResolvePath(textView(path), host) && stat(host.text, &named) == 0 && fstat(handle, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

int16_t dosOpenDevice(const Text& path, int& handle) {
    handle = -1;
    Target t;
    int16_t err = resolveTarget(path, t);
    if (err != dosOk) return err;
    int fd;
    // A pipe nobody reads yet (ENXIO) is waited on as a shell's redirection waits, with the
    // program's requests (Ctrl-C, signals) acted on between the tries.
    while ((fd = openat(t.directory, t.name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) < 0 &&
           (errno == ENXIO || errno == EINTR))
        pauseMs(100);
    int openErr = errno;
    closeTarget(t);
    if (fd < 0) return dosNoteFailure(dosOpenError(t.path.text, openErr, true), t.path.text, openErr);
    struct stat st;
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return dosNoteFailure(dosErrAccessDenied, t.path.text, 0, "not a device or pipe");
    }
    dosNoteOpened(fd, t.path.text);
    handle = fd;
    return dosOk;
}
