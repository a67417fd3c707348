// The attach console's socket file: made once the drop file gave the node (%N), mode 0600 from
// the start, a stale one a dead door left replaced, and removed at the end, also when the
// process ends without the exit handler.
#include "platform/host/attach_socket.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/attach_protocol.h"
#include "platform/host/monotonic.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

namespace {

// Makes, guards and removes the one Unix-domain socket file on which the door listens.
// attachConfigure only stores the pattern and moves the state to waiting; the first
// attachListeningSocket call then expands the pattern and has attachListen bind the socket, which
// ends in listening or failed. The path, the descriptor and the file's identity are shared by
// these steps and by the removal. After attachSocketClose the state is closed, and
// attachListeningSocket makes no new socket.
enum class ListenState : uint8_t { off, waiting, listening, failed, closed };

ListenState listenState = ListenState::off;
char pathPattern[256];
char socketPath[sizeof(sockaddr_un::sun_path)];
int listenFd = -1;
// Device and inode together identify the file that bind made, so removal can tell it from a later
// one at the same path.
dev_t socketDevice = 0;
ino_t socketInode = 0;
int64_t startMs = 0;

// Reached from attachSocketClose and again from atexit; the emptied path makes the second run do
// nothing.
void removeSocket() {
    if (!socketPath[0]) return;
    struct stat info {};
    // Another door may have put its own socket at this path meanwhile; that one has a different
    // inode and stays.
    if (lstat(socketPath, &info) == 0 && info.st_dev == socketDevice && info.st_ino == socketInode) unlink(socketPath);
    socketPath[0] = 0;
}

sockaddr_un addressOf(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    return address;
}

// Whether a door is listening at path.
bool someoneListens(const char* path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address = addressOf(path);
    bool listening = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return listening;
}

void ensureListening() {
    // One attempt only: listening, failed and closed all return here.
    if (listenState != ListenState::waiting) return;
    char path[512], error[640];
    if (!attachExpandPath(pathPattern, programNode(), static_cast<int>(getpid()), path, sizeof path))
        std::snprintf(error, sizeof error, "the socket's path is too long");
    else if (attachListen(path, error, sizeof error))
        return;
    // Set before programFail, so a further call while the door ends does not try again.
    listenState = ListenState::failed;
    char reason[1200];
    std::snprintf(reason, sizeof reason, "--console=attach:%s: %s", pathPattern, error);
    programFail(2, reason);
}

}  // namespace

// The user's name, else "uid N".
const char* attachUserName(uid_t uid, char out[64]) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    // An unknown uid gives 0 with found null, so both are tested.
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        std::snprintf(out, 64, "%s", found->pw_name);
    else
        std::snprintf(out, 64, "uid %u", static_cast<unsigned>(uid));
    return out;
}

void attachConfigure(std::string_view pattern) {
    std::snprintf(pathPattern, sizeof pathPattern, "%.*s", static_cast<int>(pattern.size()), pattern.data());
    listenState = ListenState::waiting;
    startMs = monotonicMs();
}

bool attachConfigured() { return listenState != ListenState::off; }

const char* attachSocketPath() { return socketPath; }

bool attachListen(const char* path, char* error, size_t capacity) {
    size_t length = std::strlen(path);
    // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 are refused.
    if (length == 0 || length >= sizeof socketPath) {
        std::snprintf(error, capacity, "a socket path must have 1 to %zu characters", sizeof socketPath - 1);
        return false;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link is refused below even when it points to a
    // socket.
    if (lstat(path, &info) == 0) {
        char user[64];
        if (!S_ISSOCK(info.st_mode)) {
            std::snprintf(error, capacity, "%s exists and is not a socket", path);
            return false;
        }
        if (info.st_uid != geteuid()) {
            std::snprintf(error, capacity, "%s belongs to %s", path, attachUserName(info.st_uid, user));
            return false;
        }
        if (someoneListens(path)) {
            std::snprintf(error, capacity, "a door is already listening on %s", path);
            return false;
        }
        unlink(path);  // a stale socket: its door died without removing it
    } else if (errno != ENOENT) {
        std::snprintf(error, capacity, "%s: %s", path, std::strerror(errno));
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::snprintf(error, capacity, "cannot make a socket: %s", std::strerror(errno));
        return false;
    }
    sockaddr_un address = addressOf(path);
    mode_t previous = umask(0177);  // mode 0600 from the start: nobody else can connect
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int bindError = errno;
    // The mask belongs to the whole process, so it is put back right after bind.
    umask(previous);
    if (bound != 0 || listen(fd, attachPendingCapacity) != 0) {
        std::snprintf(error, capacity, "cannot listen on %s: %s", path, std::strerror(bound != 0 ? bindError : errno));
        // Only a successful bind has created a file here; after a failed one the path is not ours
        // to delete.
        if (bound == 0) unlink(path);
        close(fd);
        return false;
    }
    if (lstat(path, &info) == 0) {
        socketDevice = info.st_dev;
        socketInode = info.st_ino;
    }
    // The old descriptor goes only once the new socket listens, so a failed call leaves it in
    // place.
    if (listenFd >= 0) close(listenFd);
    listenFd = fd;
    std::memcpy(socketPath, path, length + 1);
    listenState = ListenState::listening;
    static bool removalRegistered = false;
    if (!removalRegistered) {
        removalRegistered = true;
        std::atexit(removeSocket);  // also when the process ends without the exit handler
    }
    return true;
}

int attachListeningSocket() {
    ensureListening();
    return listenFd;
}

int64_t attachConfiguredAtMs() { return startMs; }

// Also true while waiting or failed, when there is no descriptor yet.
bool attachSocketOpen() { return listenState != ListenState::off && listenState != ListenState::closed; }

void attachSocketClose() {
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
    removeSocket();
    // Off stays off, so attachConfigured keeps its answer after the close.
    if (listenState != ListenState::off) listenState = ListenState::closed;
}
