// The sysop's log on the host: a descriptor opened with O_APPEND (or standard error), one
// write(2) per line.
#include "platform/host/log_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/pc/code_page.h"
#include "platform/pc/program.h"

namespace {

int sink = -1;
bool ownsSink = false;

void appendBytes(char* out, size_t capacity, size_t& length, const char* bytes, size_t n) {
    if (length + n > capacity) n = capacity - length;
    std::memcpy(out + length, bytes, n);
    length += n;
}

// The PC's characters as UTF-8; control characters (a caller's name may hold any) as "?".
void appendDos(char* out, size_t capacity, size_t& length, std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        char utf8[4];
        size_t n = 1;
        if (c < 32 || c == 127)
            utf8[0] = '?';
        else if (c < 128)
            utf8[0] = ch;
        else
            n = utf8Encode(cp437Glyph(c), utf8);
        if (length + n > capacity) return;  // a character is never cut in half
        appendBytes(out, capacity, length, utf8, n);
    }
}

// A host text (a path, an error) as it is, but a line end or escape in it cannot break the line.
void appendHost(char* out, size_t capacity, size_t& length, std::string_view text) {
    for (char ch : text) {
        char c = static_cast<uint8_t>(ch) < 32 || ch == 127 ? '?' : ch;
        appendBytes(out, capacity, length, &c, 1);
    }
}

void writeAll(int fd, const char* bytes, size_t n) {
    ssize_t written;
    do {
        written = write(fd, bytes, n);
    } while (written < 0 && errno == EINTR);
    // A short write is not followed up: a second write could land inside another node's line.
}

}  // namespace

bool logSinkOpen(const char* path, char* error, size_t errorCapacity) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        std::snprintf(error, errorCapacity, "cannot open the log %s: %s", path, std::strerror(errno));
        return false;
    }
    logSinkClose();
    sink = fd;
    ownsSink = true;
    return true;
}

void logSinkUseStandardError() {
    logSinkClose();
    sink = STDERR_FILENO;
}

void logSinkClose() {
    if (ownsSink) close(sink);
    sink = -1;
    ownsSink = false;
}

size_t logFormat(char* out, size_t capacity, const tm& when, int node, int pid, std::string_view dosText,
                 std::string_view hostText) {
    if (capacity == 0) return 0;
    char stamp[96];
    int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d node %d pid %d: ", when.tm_year + 1900,
                          when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, node >= 0 ? node : pid,
                          pid);
    size_t body = capacity - 1;  // room for the LF
    size_t length = 0;
    appendBytes(out, body, length, stamp, n > 0 ? static_cast<size_t>(n) : 0);
    appendDos(out, body, length, dosText);
    appendHost(out, body, length, hostText);
    out[length++] = '\n';
    return length;
}

void logSinkWrite(std::string_view dosText, std::string_view hostText, bool message) {
    if (message) {
        if (sink == STDERR_FILENO) return;
        char line[logLineCapacity];
        size_t length = 0;
        appendBytes(line, sizeof line - 1, length, "kezboard: ", 10);
        appendDos(line, sizeof line - 1, length, dosText);
        appendHost(line, sizeof line - 1, length, hostText);
        line[length++] = '\n';
        writeAll(STDERR_FILENO, line, length);
        return;
    }
    if (sink < 0) return;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char line[logLineCapacity];
    size_t length = logFormat(line, sizeof line, local, programNode(), static_cast<int>(getpid()), dosText, hostText);
    writeAll(sink, line, length);
}
