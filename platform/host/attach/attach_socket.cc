// The attach console's socket file: in a directory checked step by step (nobody else can
// replace it there), mode 0600 from the start, a stale one a dead door left replaced, and
// removed at the end, also when the process ends without the exit handler. It is made once the
// drop file gave the node (%N), or at start when the door waits for its caller first; such a
// socket, named after the process, takes the node's name when it is known.
#include "platform/host/attach/attach_socket.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/attach/attach_protocol.h"
#include "platform/host/attach/attach_server.h"
#include "platform/host/monotonic.h"
#include "platform/host/poll_set.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

namespace {

enum class ListenState : uint8_t { off, waiting, listening, failed, closed };

ListenState listenState = ListenState::off;
char pathPattern[256];
char socketPath[sizeof(sockaddr_un::sun_path)];
int listenFd = -1;
int directoryFd = -1;                            // the socket's directory, checked when it was opened
char socketName[sizeof(sockaddr_un::sun_path)];  // the socket's name in it
bool renameForNode = false;                      // made before the drop file gave the node: named after it then
dev_t socketDevice = 0;
ino_t socketInode = 0;
int64_t startMs = 0;

// The socket's file, still the one this door made.
bool ours(const char* name) {
    struct stat info {};
    return directoryFd >= 0 && fstatat(directoryFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           info.st_dev == socketDevice && info.st_ino == socketInode;
}

void removeSocket() {
    if (!socketPath[0]) return;
    if (ours(socketName)) unlinkat(directoryFd, socketName, 0);
    socketPath[0] = 0;
}

// The address of name in the checked directory: through the directory's descriptor, so a
// directory swapped for another after the check is not the one used; the path itself when
// /proc is not there or the result does not fit.
sockaddr_un addressIn(int directory, const char* name, const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int n = std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", directory, name);
    if (n <= 0 || n >= static_cast<int>(sizeof address.sun_path) || access("/proc/self/fd", X_OK) != 0)
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    return address;
}

// Whether a door is listening at address.
bool someoneListens(const sockaddr_un& address) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool listening = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return listening;
}

// What stands at name in directory may be replaced by a socket of this door: nothing, or a
// stale socket of this user's (removed). False with the reason otherwise.
bool makeRoom(int directory, const char* name, const char* path, char* error, size_t capacity) {
    struct stat info {};
    if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        std::snprintf(error, capacity, "%s: %s", path, std::strerror(errno));
        return false;
    }
    char user[64];
    if (!S_ISSOCK(info.st_mode)) {
        std::snprintf(error, capacity, "%s exists and is not a socket", path);
        return false;
    }
    if (info.st_uid != geteuid()) {
        std::snprintf(error, capacity, "%s belongs to %s", path, attachUserName(info.st_uid, user));
        return false;
    }
    if (someoneListens(addressIn(directory, name, path))) {
        std::snprintf(error, capacity, "a door is already listening on %s", path);
        return false;
    }
    unlinkat(directory, name, 0);  // a stale socket: its door died without removing it
    return true;
}

[[noreturn]] void failWith(const char* error) {
    listenState = ListenState::failed;
    char reason[1200];
    std::snprintf(reason, sizeof reason, "--console=attach:%s: %s", pathPattern, error);
    programFail(2, reason);
}

// A socket made before the node was known takes the node's name once the drop file gave it.
void renameToNode() {
    renameForNode = false;
    char path[512], error[640];
    if (!attachExpandPath(pathPattern, programNode(), static_cast<int>(getpid()), path, sizeof path) ||
        std::strlen(path) >= sizeof socketPath)
        failWith("the socket's path is too long");
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (std::strcmp(name, socketName) == 0) return;
    if (!makeRoom(directoryFd, name, path, error, sizeof error)) failWith(error);
    if (renameat(directoryFd, socketName, directoryFd, name) != 0) {
        std::snprintf(error, sizeof error, "cannot rename %s to %s: %s", socketPath, path, std::strerror(errno));
        failWith(error);
    }
    std::snprintf(socketName, sizeof socketName, "%s", name);
    std::snprintf(socketPath, sizeof socketPath, "%s", path);
}

void ensureListening() {
    if (listenState == ListenState::listening) {
        if (renameForNode && programNode() >= 0) renameToNode();
        return;
    }
    if (listenState != ListenState::waiting) return;
    char path[512], error[640];
    if (!attachExpandPath(pathPattern, programNode(), static_cast<int>(getpid()), path, sizeof path))
        std::snprintf(error, sizeof error, "the socket's path is too long");
    else if (attachListen(path, error, sizeof error))
        return;
    failWith(error);
}

}  // namespace

// The user's name, else "uid N".
const char* attachUserName(uid_t uid, char out[64]) { return attachUserNameOf(uid, out); }

void attachConfigure(std::string_view pattern) {
    std::snprintf(pathPattern, sizeof pathPattern, "%.*s", static_cast<int>(pattern.size()), pattern.data());
    listenState = ListenState::waiting;
    startMs = monotonicMs();
    pollSetAdd(&attachPollSource);
}

bool attachConfigured() { return listenState != ListenState::off; }

const char* attachSocketPath() { return socketPath; }

bool attachListenEarly(char* error, size_t capacity) {
    if (listenState != ListenState::waiting) return true;
    std::string_view pattern = pathPattern;
    size_t slash = pattern.rfind('/');
    // A node number in the directory's part: the directory is known only with the node.
    if (slash != std::string_view::npos && pattern.substr(0, slash).find("%N") != std::string_view::npos) return true;
    char path[512];
    if (!attachExpandPath(pathPattern, -1, static_cast<int>(getpid()), path, sizeof path)) {
        std::snprintf(error, capacity, "the socket's path is too long");
        return false;
    }
    if (!attachListen(path, error, capacity)) return false;
    renameForNode = pattern.find("%N") != std::string_view::npos;
    return true;
}

bool attachListen(const char* path, char* error, size_t capacity) {
    size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof socketPath) {
        std::snprintf(error, capacity, "a socket path must have 1 to %zu characters", sizeof socketPath - 1);
        return false;
    }
    char real[PATH_MAX], name[sizeof socketName];
    int directory = attachOpenSocketDirectory(path, real, name, sizeof name, error, capacity);
    if (directory < 0) return false;
    if (!makeRoom(directory, name, path, error, capacity)) {
        close(directory);
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::snprintf(error, capacity, "cannot make a socket: %s", std::strerror(errno));
        close(directory);
        return false;
    }
    sockaddr_un address = addressIn(directory, name, path);
    mode_t previous = umask(0177);  // mode 0600 from the start: nobody else can connect
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int bindError = errno;
    umask(previous);
    if (bound != 0 || listen(fd, attachPendingCapacity) != 0) {
        std::snprintf(error, capacity, "cannot listen on %s: %s", path, std::strerror(bound != 0 ? bindError : errno));
        if (bound == 0) unlinkat(directory, name, 0);
        close(fd);
        close(directory);
        return false;
    }
    struct stat info {};
    if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        socketDevice = info.st_dev;
        socketInode = info.st_ino;
    }
    if (listenFd >= 0) close(listenFd);
    if (directoryFd >= 0) close(directoryFd);
    listenFd = fd;
    directoryFd = directory;
    std::memcpy(socketPath, path, length + 1);
    std::snprintf(socketName, sizeof socketName, "%s", name);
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

bool attachSocketOpen() { return listenState != ListenState::off && listenState != ListenState::closed; }

void attachSocketClose() {
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
    removeSocket();
    if (listenState != ListenState::off) listenState = ListenState::closed;
}
