// New files that take the place of others. A new file is made nameless in the directory of
// the file it replaces (O_TMPFILE), or where the file system cannot, exclusively under a name
// nobody can foresee; it is given the old file's owner, group and mode before anything is
// written, and gets a name only when it is complete, at once renamed over the old one. A name
// that stands is never opened, followed or emptied, so nobody who can write in the directory
// can turn the write elsewhere.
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
#include <ctime>

#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"
#include "platform/pc/program.h"

namespace {

constexpr int nameTries = 64;  // names tried for one temporary file before giving up
constexpr int replacementSlots = 8;
constexpr size_t temporaryLength = 12;  // "KB", six hexadecimal digits, ".TMP"

// A replacement under way: the new file, and where it goes once complete.
struct Replacement {
    int handle = -1;
    int directory = -1;                        // of the file replaced
    char name[NAME_MAX + 1] = "";              // of the file replaced, in directory
    char temporary[temporaryLength + 1] = "";  // the new file's name in directory; "" while it has none
    char hostPath[PATH_MAX] = "";              // of the file replaced, for the failures' notes
};
constinit Replacement replacements[replacementSlots]{};

// The owner or group the latest replacement could not keep.
constinit DosOwnerRefusal refusal{};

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
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t mixed = (static_cast<uint64_t>(programProcessId()) << 24) ^ (++counter * 0x9E3779B97F4A7C15ull) ^
                         static_cast<uint64_t>(now.tv_nsec);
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
void removeStaleTemporaries(const DosTarget& t) {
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

// Takes the replacement away: its temporary name (if it has one) and its handles.
void finish(Replacement& r) {
    if (r.temporary[0] != '\0') unlinkat(r.directory, r.temporary, 0);
    if (r.handle >= 0) close(r.handle);
    close(r.directory);
    r = Replacement{};
}

}  // namespace

constinit bool dosNamelessReplacements = true;

int16_t dosCreateReplacement(const Text& target, int& handle) {
    handle = -1;
    Replacement* r = nullptr;
    for (Replacement& slot : replacements)
        if (slot.handle < 0) r = &slot;
    if (r == nullptr) return dosErrTooManyOpenFiles;
    DosTarget t;
    int16_t err = dosResolveTarget(target, t);
    if (err != dosOk) return err;
    if (t.exists && !S_ISREG(t.st.st_mode)) {
        dosCloseTarget(t);
        return dosNoteFailure(dosErrAccessDenied, t.path.text, S_ISDIR(t.st.st_mode) ? EISDIR : 0,
                              "not a regular file");
    }
    // DOS replaces no read-only file, so a file the sysop protected stays.
    if (t.exists && (t.st.st_mode & 0222) == 0) {
        dosCloseTarget(t);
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
        // Locked as long as the file is written: another program's clearing of stale files
        // leaves it alone (where the host has no locks, that program cannot take one either,
        // and leaves it alone too). One that removed it in the moment before is seen in the
        // link count, and another name is tried.
        struct stat st;
        if (fd >= 0) flock(fd, LOCK_EX);
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink == 0) {
            close(fd);
            fd = -1;
            openErr = EEXIST;
        }
    }
    if (fd < 0) {
        dosCloseTarget(t);
        return dosNoteFailure(dosOpenError(t.path.text, openErr, true), t.path.text, openErr);
    }
    if (temporary[0] == '\0') flock(fd, LOCK_EX);  // named only at the end, locked already then
    dosNoteOpened(fd, t.path.text);
    if (t.exists && !giveOwnership(fd, t.st, t.path.text, err)) {
        if (temporary[0] != '\0') unlinkat(t.directory, temporary, 0);
        close(fd);
        dosCloseTarget(t);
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

namespace {

// Makes a replacement ready to be renamed in: its target not made read-only meanwhile, the new
// file given a name, and closed (a file system that reports a write only at the close says
// so here, before anything is replaced), its lock held on by a second handle.
int16_t readyReplacement(Replacement& r) {
    struct stat now;
    if (fstatat(r.directory, r.name, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
        (now.st_mode & 0222) == 0)
        return dosNoteFailure(dosErrAccessDenied, r.hostPath, 0, "the file is read-only");
    int err = 0;
    for (int tries = 0; r.temporary[0] == '\0' && tries < nameTries; ++tries) {
        char temporary[temporaryLength + 1];
        temporaryName(temporary);
        if (linkNameless(r, temporary, err)) std::strcpy(r.temporary, temporary);
        if (err != EEXIST) break;
    }
    if (r.temporary[0] == '\0') return dosNoteFailure(dosErrorFromErrno(err, true), r.hostPath, err);
    int lockHolder = fcntl(r.handle, F_DUPFD_CLOEXEC, 0);
    int closed = close(r.handle);
    err = errno;
    r.handle = lockHolder;  // -1 when there was no handle to spare: the lock went with the close
    if (closed != 0 && err != EINTR) return dosNoteFailure(dosErrorFromErrno(err, true), r.hostPath, err);
    return dosOk;
}

int16_t renameIn(Replacement& r, unsigned flags = 0) {
    if (renameat2(r.directory, r.temporary, r.directory, r.name, flags) == 0) return dosOk;
    int e = errno;
    return dosNoteFailure(dosErrorFromErrno(e, true), r.hostPath, e);
}

}  // namespace

int16_t dosPutInPlace(int handle) {
    Replacement* r = replacementOf(handle);
    if (r == nullptr) return dosErrInvalidHandle;
    int16_t err = readyReplacement(*r);
    if (err == dosOk) err = renameIn(*r);
    if (err == dosOk) r->temporary[0] = '\0';
    finish(*r);
    return err;
}

int16_t dosPutPairInPlace(int first, int second) {
    Replacement* a = replacementOf(first);
    Replacement* b = replacementOf(second);
    if (a == nullptr || b == nullptr || a == b) return dosErrInvalidHandle;
    int16_t err = readyReplacement(*a);
    if (err == dosOk) err = readyReplacement(*b);
    // The first new file changes places with the old one, which waits under the new one's
    // name until the second is in place too, and goes back if that fails.
    bool exchanged = false;
    bool firstIsNew = false;  // there was no old file in the first place
    if (err == dosOk) {
        struct stat old;
        firstIsNew = fstatat(a->directory, a->name, &old, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
        exchanged = !firstIsNew && renameat2(a->directory, a->temporary, a->directory, a->name, RENAME_EXCHANGE) == 0;
        int e = errno;
        // A file system that cannot exchange two names replaces the first for good.
        if (!exchanged && !firstIsNew && e != EINVAL && e != ENOSYS && e != EOPNOTSUPP && e != ENOENT)
            err = dosNoteFailure(dosErrorFromErrno(e, true), a->hostPath, e);
        else if (!exchanged)
            err = renameIn(*a);
        if (!exchanged && err == dosOk) a->temporary[0] = '\0';
    }
    if (err == dosOk) {
        err = renameIn(*b);
        if (err == dosOk) {
            b->temporary[0] = '\0';
        } else if (exchanged) {
            renameat2(a->directory, a->temporary, a->directory, a->name, RENAME_EXCHANGE);
        } else if (firstIsNew) {
            unlinkat(a->directory, a->name, 0);
        }
    }
    finish(*a);  // the old first file, or the new one that did not stay
    finish(*b);
    return err;
}

int16_t dosClose(int handle) {
    if (handle < 0) return dosErrInvalidHandle;
    if (Replacement* r = replacementOf(handle)) {
        finish(*r);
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
        if (r.handle >= 0) finish(r);
    refusal = DosOwnerRefusal{};
}

int16_t dosCopyAccess(int fromHandle, int toHandle) {
    struct stat from;
    if (fstat(fromHandle, &from) != 0) return dosHandleErrno(fromHandle, false);
    int16_t err = dosOk;
    giveOwnership(toHandle, from, dosHandlePath(toHandle), err);
    return err;
}
