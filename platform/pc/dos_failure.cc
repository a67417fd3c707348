// The last few DOS file failures with their host paths and system errors, and the host path
// of each open handle. Handles are few at a time (a file is opened, used and closed within
// one operation), so a small table does; a handle number used again is simply overwritten.
#include "platform/pc/dos_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"

namespace {

// A slot is unused while handle is -1. Closing a handle clears nothing here: its path stays until
// the number or the slot is used again.
struct HandlePath {
    int handle = -1;
    char path[PATH_MAX] = "";
};

struct Failure {
    int16_t code = 0;
    int hostErrno = 0;
    // Kept as a pointer, not copied, so the text must outlive the record, as a string literal
    // does.
    const char* what = nullptr;
    char path[PATH_MAX] = "";
};

constexpr int handleSlots = 16;
constexpr int failureSlots = 4;

HandlePath handles[handleSlots];
int nextHandleSlot = 0;
Failure failures[failureSlots];  // a ring: the latest at latestFailure
int latestFailure = -1;

// A null path becomes the empty string, and a longer one is cut to fit; target must have room for
// PATH_MAX bytes.
void copyPath(char* target, const char* path) { std::snprintf(target, PATH_MAX, "%s", path ? path : ""); }

// A path relative to the door's directory is told in full: the sysop reads it elsewhere.
void makeAbsolute(char (&path)[PATH_MAX]) {
    char cwd[PATH_MAX];
    // An empty path stays empty, so that dosDescribeFailure can still tell that no file is known.
    if (path[0] != '\0' && path[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr) {
        size_t head = std::strlen(cwd);
        size_t tail = std::strlen(path);
        if (head + 1 + tail < sizeof path) {
            // The tail moves first, its NUL included, as the directory is then written over its
            // old place. With /srv/door and data.txt, 9 bytes go to offset 10, the directory fills
            // 0-8 and the slash goes to 9.
            std::memmove(path + head + 1, path, tail + 1);
            std::memcpy(path, cwd, head);
            path[head] = '/';
        }
    }
}

// Gives the empty string for an unknown handle. The result points into the table, so a later
// dosNoteOpened can change the text behind it.
const char* pathOf(int handle) {
    for (const HandlePath& h : handles)
        if (h.handle == handle && handle >= 0) return h.path;
    return "";
}

}  // namespace

void dosNoteOpened(int handle, const char* hostPath) {
    HandlePath* slot = nullptr;
    // A number already in the table keeps its slot; a second entry for it could leave pathOf
    // finding the old path. Otherwise slots are taken in turn, and the 17th different handle
    // replaces the first.
    for (HandlePath& h : handles)
        if (h.handle == handle) slot = &h;
    if (slot == nullptr) {
        slot = &handles[nextHandleSlot];
        nextHandleSlot = (nextHandleSlot + 1) % handleSlots;
    }
    slot->handle = handle;
    copyPath(slot->path, hostPath);
}

const char* dosHandlePath(int handle) { return pathOf(handle); }

// Hands the code back unchanged, so a caller can record a failure and return it in one expression;
// dosOk leaves no record.
int16_t dosNoteFailure(int16_t code, const char* hostPath, int hostErrno, const char* what) {
    if (code == dosOk) return code;
    latestFailure = (latestFailure + 1) % failureSlots;
    Failure& f = failures[latestFailure];
    f.code = code;
    f.hostErrno = hostErrno;
    f.what = what;
    copyPath(f.path, hostPath);
    makeAbsolute(f.path);
    return code;
}

int16_t dosNoteHandleFailure(int16_t code, int handle, int hostErrno, const char* what) {
    return dosNoteFailure(code, pathOf(handle), hostErrno, what);
}

int16_t dosHandleErrno(int handle, bool writing) {
    // Read before anything else runs, since later calls may change errno.
    int err = errno;
    return dosNoteHandleFailure(dosErrorFromErrno(err, writing), handle, err);
}

bool dosDescribeFailure(int16_t code, char* text, size_t capacity) {
    if (latestFailure < 0) return false;
    for (int back = 0; back < failureSlots; ++back) {
        // Goes from the newest record back, so the latest failure with this code wins. Adding
        // failureSlots keeps the index from going negative: with the latest at 1, three steps back
        // is (1 - 3 + 4) % 4 = 2.
        const Failure& f = failures[(latestFailure - back + failureSlots) % failureSlots];
        if (f.code != code) continue;
        const char* error = f.hostErrno != 0 ? std::strerror(f.hostErrno) : (f.what ? f.what : "refused by DOS");
        std::snprintf(text, capacity, "%s: %s", f.path[0] ? f.path : "(no file)", error);
        return true;
    }
    return false;
}

void dosFailureReset() {
    for (HandlePath& h : handles) h = HandlePath{};
    for (Failure& f : failures) f = Failure{};
    nextHandleSlot = 0;
    latestFailure = -1;
}

// Narrows the cause down in steps: resolve the path, stat it, look at type and mode, then really
// open it. The first step that fails sets the problem; if none does, it stays at none.
void dosDiagnoseFile(const Text& path, bool readWrite, HostFileDiagnosis& out) {
    out = HostFileDiagnosis{};
    HostPath host;
    if (!dosResolvePath(textView(path), host)) {
        out.problem = HostFileProblem::other;
        out.hostErrno = ENAMETOOLONG;
        copyPath(out.hostPath, host.text);
        return;
    }
    copyPath(out.hostPath, host.text);
    makeAbsolute(out.hostPath);
    struct stat st;
    if (stat(host.text, &st) != 0) {
        int err = errno;
        out.hostErrno = err;
        if (err != ENOENT && err != ENOTDIR) {
            out.problem = err == EACCES ? HostFileProblem::permission : HostFileProblem::other;
            return;
        }
        // The first component on the way that is missing, or is no directory.
        out.problem = HostFileProblem::missing;
        char prefix[PATH_MAX];
        copyPath(prefix, out.hostPath);
        // For /srv/bbs/data/x.dat this tests /srv, /srv/bbs and /srv/bbs/data, cutting the string
        // at each slash and putting the slash back. If all are directories, the last component
        // itself is what is missing.
        for (char* slash = std::strchr(prefix + 1, '/'); slash != nullptr; slash = std::strchr(slash + 1, '/')) {
            *slash = '\0';
            struct stat on;
            bool exists = stat(prefix, &on) == 0;
            if (!exists || !S_ISDIR(on.st_mode)) {
                out.problem = exists ? HostFileProblem::notDirectory : HostFileProblem::directoryMissing;
                copyPath(out.directory, prefix);
                return;
            }
            *slash = '/';
        }
        return;
    }
    out.exists = true;
    out.mode = st.st_mode & 07777;
    out.owner = st.st_uid;
    if (S_ISDIR(st.st_mode)) {
        out.problem = HostFileProblem::isDirectory;
        return;
    }
    // Checked by mode before opening, because root can open a file for writing even when no write
    // bit is set.
    if (readWrite && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        out.problem = HostFileProblem::readOnly;
        return;
    }
    // The open takes in what mode bits do not show, such as access lists. O_NONBLOCK keeps a FIFO
    // without a writer from blocking it, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    int fd = open(host.text, (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        out.hostErrno = errno;
        out.problem =
            out.hostErrno == EACCES || out.hostErrno == EPERM ? HostFileProblem::permission : HostFileProblem::other;
        // Readable all the same: it is the writing that is not allowed.
        if (readWrite && out.problem == HostFileProblem::permission) {
            int readOnlyFd = open(host.text, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (readOnlyFd >= 0) {
                close(readOnlyFd);
                out.problem = HostFileProblem::notWritable;
            }
        }
        return;
    }
    close(fd);
}

// Turns the file diagnosis round: a path that opens as a file is the problem, and isDirectory is
// the good case, which still has to pass the write check. Other problems are handed on as they
// are.
void dosDiagnoseDirectory(const Text& path, HostFileDiagnosis& out) {
    dosDiagnoseFile(path, false, out);
    if (out.problem == HostFileProblem::none) {  // it opens, and is not a directory
        out.problem = HostFileProblem::notDirectory;
        copyPath(out.directory, out.hostPath);
        return;
    }
    if (out.problem != HostFileProblem::isDirectory) return;
    out.problem = HostFileProblem::none;
    // Creating files in a directory takes both write and search permission. AT_EACCESS asks for
    // the effective user, the one file operations are judged by, not the real one.
    if (faccessat(AT_FDCWD, out.hostPath, W_OK | X_OK, AT_EACCESS) != 0) {
        out.hostErrno = errno;
        out.problem = out.hostErrno == EACCES || out.hostErrno == EPERM || out.hostErrno == EROFS
                          ? HostFileProblem::notWritable
                          : HostFileProblem::other;
    }
}

void dosDescribeProblem(const HostFileDiagnosis& d, char* text, size_t capacity) {
    switch (d.problem) {
    case HostFileProblem::none:
        std::snprintf(text, capacity, "ok");
        break;
    case HostFileProblem::missing:
        std::snprintf(text, capacity, "missing: no such file");
        break;
    case HostFileProblem::directoryMissing:
        std::snprintf(text, capacity, "missing: the directory %s does not exist", d.directory);
        break;
    case HostFileProblem::notDirectory:
        std::snprintf(text, capacity, "missing: %s is a file, not a directory", d.directory);
        break;
    case HostFileProblem::isDirectory:
        std::snprintf(text, capacity, "a directory, not a file");
        break;
    case HostFileProblem::readOnly:
        std::snprintf(text, capacity, "unreadable: it is read-only (mode %04o), and it is opened for writing too",
                      d.mode);
        break;
    case HostFileProblem::permission:
        // When stat itself failed there is no mode or owner to tell.
        if (d.exists)
            std::snprintf(text, capacity, "unreadable: %s (mode %04o, owner uid %u; the door runs as uid %u)",
                          std::strerror(d.hostErrno), d.mode, d.owner, static_cast<unsigned>(geteuid()));
        else
            std::snprintf(text, capacity, "unreadable: %s (the door runs as uid %u)", std::strerror(d.hostErrno),
                          static_cast<unsigned>(geteuid()));
        break;
    case HostFileProblem::notWritable:
        std::snprintf(text, capacity, "not writable: %s (mode %04o, owner uid %u; the door runs as uid %u)",
                      std::strerror(d.hostErrno), d.mode, d.owner, static_cast<unsigned>(geteuid()));
        break;
    case HostFileProblem::other:
        std::snprintf(text, capacity, "unreadable: %s", std::strerror(d.hostErrno));
        break;
    }
}
