// `kezboard attach` with no socket path: the doors whose sockets are in the console
// directory, each asked who it runs for, listed by node.
#include "platform/host/attach/attach_list.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/host/attach/attach_connection.h"

namespace {

struct DoorInfo {
    int node;
    uint32_t pid;
    int minutes;
    bool attached;
    bool waiting;       // for its caller: the wire's accept
    char caller[1024];  // UTF-8
    char path[sizeof(sockaddr_un::sun_path)];
    char problem[96];  // set when the door could not be asked
};
constexpr int doorCapacity = 256;
DoorInfo doors[doorCapacity];

// Asks the door at path who it runs for; false when no door listens there (a stale socket).
bool askDoor(DoorInfo& info) {
    char error[512];
    int reason = 0;
    int fd = attachConnect(info.path, error, sizeof error, reason, false);
    if (fd < 0) {
        if (reason == EACCES) std::snprintf(info.problem, sizeof info.problem, "permission denied");
        if (reason == EAGAIN) std::snprintf(info.problem, sizeof info.problem, "busy");
        if (reason == EPERM)
            std::snprintf(info.problem, sizeof info.problem, "not asked: served by %s", attachRefusedPeer());
        return reason == EACCES || reason == EAGAIN || reason == EPERM;
    }
    static AttachReader reader;
    reader.length = reader.skipping = 0;
    AttachMessage message;
    attachSendMessage(fd, AttachType::query, nullptr, 0);  // a refusal may come before it could go
    bool answered = attachAwaitMessage(fd, reader, message, 2000);
    if (answered && message.type == AttachType::info) {
        AttachFields fields{message.payload, message.length};
        info.node = static_cast<int32_t>(attachField32(fields));
        info.pid = attachField32(fields);
        info.minutes = attachField16(fields);
        info.attached = attachFieldByte(fields) != 0;
        char name[256];
        attachUtf8Of(attachFieldText(fields, name), info.caller);
        info.waiting = attachFieldByte(fields) != 0;  // a door before this byte leaves it out: 0
    } else if (answered && message.type == AttachType::refused) {
        std::snprintf(info.problem, sizeof info.problem, "refused");
    } else {
        std::snprintf(info.problem, sizeof info.problem, "no answer");
    }
    close(fd);
    return true;
}

// text, then blanks to width columns of this terminal (one per character).
void printPadded(const char* text, size_t width) {
    size_t columns = 0;
    for (const char* c = text; *c; ++c)
        if ((static_cast<uint8_t>(*c) & 0xC0) != 0x80) ++columns;
    std::fputs(text, stdout);
    for (; columns < width; ++columns) std::fputc(' ', stdout);
}

}  // namespace

int attachListDoors(const char* directory) {
    DIR* dir = opendir(directory);
    if (!dir) {
        int reason = errno;
        attachComplain(
            "cannot read the directory %s: %s; give the directory of the doors' sockets with "
            "--console-dir=DIR (the directory of their --console=attach:PATH)%s",
            directory, std::strerror(reason),
            reason == EACCES ? ", as the user who runs the doors (runuser -u USER -- kezboard attach ...)" : "");
        return 1;
    }
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (count == doorCapacity) break;
        DoorInfo& info = doors[count];
        info = DoorInfo{};
        int length = std::snprintf(info.path, sizeof info.path, "%s/%s", directory, entry->d_name);
        struct stat st {};
        if (length >= static_cast<int>(sizeof info.path) || lstat(info.path, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        info.node = -1;
        if (!askDoor(info)) continue;
        // In order of node, then of path: an insertion into the doors already listed.
        DoorInfo placed = info;
        int at = count;
        while (at > 0 && (doors[at - 1].node > placed.node ||
                          (doors[at - 1].node == placed.node && std::strcmp(doors[at - 1].path, placed.path) > 0))) {
            doors[at] = doors[at - 1];
            --at;
        }
        doors[at] = placed;
        ++count;
    }
    closedir(dir);
    if (count == 0) {
        std::printf("No door is running with its console in %s.\n", directory);
        return 0;
    }
    std::printf("%-5s %-8s ", "NODE", "PID");
    printPadded("CALLER", 26);
    std::printf(" %7s  %-5s %s\n", "MINUTES", "SYSOP", "SOCKET");
    for (int i = 0; i < count; ++i) {
        const DoorInfo& door = doors[i];
        char node[16], problem[104];
        if (door.problem[0]) {
            std::snprintf(problem, sizeof problem, "(%s)", door.problem);
            std::printf("%-5s %-8s ", "?", "?");
            printPadded(problem, 26);
            std::printf(" %7s  %-5s %s\n", "", "", door.path);
            continue;
        }
        std::snprintf(node, sizeof node, door.node >= 0 ? "%d" : "-", door.node);
        std::printf("%-5s %-8u ", node, door.pid);
        printPadded(door.waiting ? "waiting for a caller" : door.caller[0] ? door.caller : "(logging on)", 26);
        std::printf(" %7d  %-5s %s\n", door.minutes, door.attached ? "yes" : "no", door.path);
    }
    return 0;
}
