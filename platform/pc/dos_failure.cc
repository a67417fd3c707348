// The last few DOS file failures with their host paths and system errors, and the host path
// of each open handle. Handles are few at a time (a file is opened, used and closed within
// one operation), so a small table does; a handle number used again is simply overwritten.
#include "platform/pc/dos_failure.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/pc/dos_file.h"

namespace {

struct HandlePath {
    int handle = -1;
    char path[PATH_MAX] = "";
};

struct Failure {
    int16_t code = 0;
    int hostErrno = 0;
    const char* what = nullptr;
    char path[PATH_MAX] = "";
};

constexpr int handleSlots = 16;
constexpr int failureSlots = 4;

HandlePath handles[handleSlots];
int nextHandleSlot = 0;
Failure failures[failureSlots];  // a ring: the latest at latestFailure
int latestFailure = -1;

void copyPath(char* target, const char* path) { std::snprintf(target, PATH_MAX, "%s", path ? path : ""); }

const char* pathOf(int handle) {
    for (const HandlePath& h : handles)
        if (h.handle == handle && handle >= 0) return h.path;
    return "";
}

}  // namespace

void dosNoteOpened(int handle, const char* hostPath) {
    HandlePath* slot = nullptr;
    for (HandlePath& h : handles)
        if (h.handle == handle) slot = &h;
    if (slot == nullptr) {
        slot = &handles[nextHandleSlot];
        nextHandleSlot = (nextHandleSlot + 1) % handleSlots;
    }
    slot->handle = handle;
    copyPath(slot->path, hostPath);
}

int16_t dosNoteFailure(int16_t code, const char* hostPath, int hostErrno, const char* what) {
    if (code == dosOk) return code;
    latestFailure = (latestFailure + 1) % failureSlots;
    Failure& f = failures[latestFailure];
    f.code = code;
    f.hostErrno = hostErrno;
    f.what = what;
    // A path relative to the door's directory is told in full: the sysop reads it elsewhere.
    copyPath(f.path, hostPath);
    char cwd[PATH_MAX];
    if (f.path[0] != '\0' && f.path[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr) {
        size_t head = std::strlen(cwd);
        size_t tail = std::strlen(f.path);
        if (head + 1 + tail < sizeof f.path) {
            std::memmove(f.path + head + 1, f.path, tail + 1);
            std::memcpy(f.path, cwd, head);
            f.path[head] = '/';
        }
    }
    return code;
}

int16_t dosNoteHandleFailure(int16_t code, int handle, int hostErrno, const char* what) {
    return dosNoteFailure(code, pathOf(handle), hostErrno, what);
}

int16_t dosHandleErrno(int handle, bool writing) {
    int err = errno;
    return dosNoteHandleFailure(dosErrorFromErrno(err, writing), handle, err);
}

bool dosDescribeFailure(int16_t code, char* text, size_t capacity) {
    if (latestFailure < 0) return false;
    for (int back = 0; back < failureSlots; ++back) {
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
