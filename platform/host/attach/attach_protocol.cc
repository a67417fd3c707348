// The attach console's messages: collecting them from a byte stream, buffering them for a
// socket, their fields; and where the sockets live.
#include "platform/host/attach/attach_protocol.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A failed lookup and a user without an entry both end in the number, so out holds a text either
// way. The name lies in the local buffer and is therefore copied, cut to 63 characters.
const char* attachUserNameOf(uid_t uid, char out[64]) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        std::snprintf(out, 64, "%s", found->pw_name);
    else
        std::snprintf(out, 64, "uid %u", static_cast<unsigned>(uid));
    return out;
}

// The buffer holds exactly one longest message, header included. Once attachReaderPeek has
// returned false there is room for at least one byte, so callers must drop the whole messages
// before they read again.
uint8_t* attachReaderSpace(AttachReader& reader, size_t& room) {
    room = sizeof reader.data - reader.length;
    return reader.data + reader.length;
}

// Passes over the part of an over-long message that has arrived.
static void skipOverLong(AttachReader& reader) {
    // Of a message announced with 60,000 bytes, 60,003 are to be skipped; with 1,000 of them here,
    // the buffer empties and 59,003 stay in skipping for later reads.
    size_t n = reader.skipping < reader.length ? reader.skipping : reader.length;
    std::memmove(reader.data, reader.data + n, reader.length - n);
    reader.length -= n;
    reader.skipping -= n;
}

void attachReaderAdded(AttachReader& reader, size_t n) {
    reader.length += n;
    // This must come before the next peek, which would otherwise take the rest of the over-long
    // message for headers.
    if (reader.skipping) skipOverLong(reader);
}

// Each turn of the loop returns or removes an over-long message's bytes, at least its header, so
// it ends. What follows such a message in the buffer is looked at in the same call.
bool attachReaderPeek(AttachReader& reader, AttachMessage& message) {
    for (;;) {
        if (reader.length < attachHeaderSize) return false;
        size_t length = reader.data[1] | static_cast<size_t>(reader.data[2]) << 8;
        if (length <= attachMaxPayload) {
            if (reader.length < attachHeaderSize + length) return false;
            // The type is not checked here, so a value outside the enum reaches the caller. The
            // payload points into the buffer and holds only until attachReaderDrop moves the
            // bytes.
            message.type = static_cast<AttachType>(reader.data[0]);
            message.length = length;
            message.payload = reader.data + attachHeaderSize;
            return true;
        }
        reader.skipping = attachHeaderSize + length;  // no sender of ours writes one
        skipOverLong(reader);
    }
}

void attachReaderDrop(AttachReader& reader) {
    AttachMessage message;
    if (!attachReaderPeek(reader, message)) return;
    size_t n = attachHeaderSize + message.length;
    std::memmove(reader.data, reader.data + n, reader.length - n);
    reader.length -= n;
}

bool attachWriterFits(const AttachWriter& writer, size_t n) {
    // The first test keeps a message within what a reader takes. Of the longest messages, 8,195
    // bytes each, seven fit (57,365) and an eighth (65,560) does not.
    return n <= attachMaxPayload && writer.length + attachHeaderSize + n <= sizeof writer.data;
}

bool attachWriterAppend(AttachWriter& writer, AttachType type, const uint8_t* payload, size_t n) {
    if (!attachWriterFits(writer, n)) return false;
    uint8_t* out = writer.data + writer.length;
    out[0] = static_cast<uint8_t>(type);
    out[1] = static_cast<uint8_t>(n & 0xFF);
    out[2] = static_cast<uint8_t>(n >> 8);
    // An empty message may come with a null payload, which memcpy must not be given.
    if (n) std::memcpy(out + attachHeaderSize, payload, n);
    writer.length += attachHeaderSize + n;
    return true;
}

bool attachWriterFlush(AttachWriter& writer, int fd) {
    size_t sent = 0;
    while (sent < writer.length) {
        // A closed peer gives an error here instead of a SIGPIPE that would end the process, and
        // the call returns at once even on a blocking socket.
        ssize_t n = send(fd, writer.data + sent, writer.length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full socket is no failure: what was not sent moves to the front, perhaps from the
        // middle of a message, and the next flush goes on there.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    std::memmove(writer.data, writer.data + sent, writer.length - sent);
    writer.length -= sent;
    return true;
}

// Past the end it gives 0 and clears ok, which stays cleared, so a caller can read all fields and
// test ok once. A field missing at the end of a message thus reads as 0.
uint8_t attachFieldByte(AttachFields& fields) {
    if (fields.left < 1) {
        fields.ok = false;
        return 0;
    }
    --fields.left;
    return *fields.at++;
}

uint16_t attachField16(AttachFields& fields) {
    // The low byte is read in a statement of its own because C++ does not fix which operand of |
    // is evaluated first.
    uint16_t low = attachFieldByte(fields);
    return static_cast<uint16_t>(low | attachFieldByte(fields) << 8);
}

uint32_t attachField32(AttachFields& fields) {
    uint32_t low = attachField16(fields);
    return low | static_cast<uint32_t>(attachField16(fields)) << 16;
}

const char* attachFieldText(AttachFields& fields, char out[256]) {
    size_t n = attachFieldByte(fields);
    // A count larger than what is left is cut to it, so the copy stays inside the payload; the
    // count is one byte, so the NUL fits in out as well.
    if (n > fields.left) {
        fields.ok = false;
        n = fields.left;
    }
    std::memcpy(out, fields.at, n);
    out[n] = 0;
    fields.at += n;
    fields.left -= n;
    return out;
}

void attachPutByte(AttachPayload& payload, uint8_t value) {
    if (payload.length < sizeof payload.data) payload.data[payload.length++] = value;
}

void attachPut16(AttachPayload& payload, uint16_t value) {
    attachPutByte(payload, static_cast<uint8_t>(value & 0xFF));
    attachPutByte(payload, static_cast<uint8_t>(value >> 8));
}

void attachPut32(AttachPayload& payload, uint32_t value) {
    attachPut16(payload, static_cast<uint16_t>(value & 0xFFFF));
    attachPut16(payload, static_cast<uint16_t>(value >> 16));
}

void attachPutText(AttachPayload& payload, std::string_view text) {
    // The count goes into one byte, so a longer text is cut before it is counted.
    if (text.size() > 255) text = text.substr(0, 255);
    attachPutByte(payload, static_cast<uint8_t>(text.size()));
    attachPutBytes(payload, text);
}

void attachPutBytes(AttachPayload& payload, std::string_view text) {
    for (char c : text) attachPutByte(payload, static_cast<uint8_t>(c));
}

bool attachExpandPath(std::string_view pattern, int node, int pid, char* out, size_t capacity) {
    size_t length = 0;
    auto put = [&](std::string_view piece) {
        for (char c : piece) {
            // One place is kept for the NUL: a capacity of 12 takes 11 characters.
            if (length + 1 >= capacity) return false;
            out[length++] = c;
        }
        return true;
    };
    char number[16];
    for (size_t i = 0; i < pattern.size(); ++i) {
        bool fits = true;
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'N') {
            int n = std::snprintf(number, sizeof number, "%d", node >= 0 ? node : pid);
            fits = put(std::string_view(number, static_cast<size_t>(n)));
            ++i;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            fits = put("%");
            ++i;
        } else {
            // A % before anything but N or another % lands here and is copied as it is, as is one
            // at the very end.
            fits = put(pattern.substr(i, 1));
        }
        if (!fits) return false;
    }
    // Only an empty pattern gets here with no capacity, since the first put fails for any other.
    if (capacity == 0) return false;
    out[length] = 0;
    return true;
}

void attachDefaultDirectory(char* out, size_t capacity) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to /tmp, where the user id keeps the users'
    // directories apart.
    if (runtime && runtime[0] == '/')
        std::snprintf(out, capacity, "%s/kezboard", runtime);
    else
        std::snprintf(out, capacity, "/tmp/kezboard-%u", static_cast<unsigned>(geteuid()));
}

bool attachCheckDirectory(const char* directory, bool create, char* error, size_t capacity) {
    struct stat info {};
    if (lstat(directory, &info) != 0 && errno == ENOENT && create) {
        // EEXIST means someone else made it since the lstat above; the checks below then judge
        // what is there.
        if (mkdir(directory, 0700) != 0 && errno != EEXIST) {
            std::snprintf(error, capacity, "cannot create the directory %s: %s", directory, std::strerror(errno));
            return false;
        }
    }
    // lstat does not follow a link, so a symbolic link to a directory fails the next test.
    if (lstat(directory, &info) != 0) {
        std::snprintf(error, capacity, "no directory %s: %s", directory, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        std::snprintf(error, capacity, "%s is not a directory", directory);
        return false;
    }
    // 022 is the write bits of group and others: 0755 passes, 0770 does not.
    if (info.st_uid != geteuid() || (info.st_mode & 022) != 0) {
        std::snprintf(error, capacity, "%s must belong to this user (uid %u) and be writable by nobody else", directory,
                      static_cast<unsigned>(geteuid()));
        return false;
    }
    return true;
}

// One step of a socket's directory: a directory of this user or root that nobody else can write
// to, or a sticky one.
static bool safeStep(int fd, const char* shown, char* error, size_t capacity) {
    struct stat info {};
    // The open descriptor is examined, not the name, so the result holds for the very directory
    // the next step is opened from.
    if (fstat(fd, &info) != 0) {
        std::snprintf(error, capacity, "%s: %s", shown, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        std::snprintf(error, capacity, "%s is not a directory", shown);
        return false;
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        char user[64];
        std::snprintf(error, capacity,
                      "the socket's directory %s belongs to %s: it must belong to this user (uid %u) or root", shown,
                      attachUserNameOf(info.st_uid, user), static_cast<unsigned>(geteuid()));
        return false;
    }
    // /tmp with mode 1777 passes through its sticky bit; 0775 is refused.
    if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0) {
        std::snprintf(error, capacity,
                      "the socket's directory %s is writable by %s: another user could replace the socket "
                      "(chmod go-w, or a sticky directory such as /tmp)",
                      shown, (info.st_mode & 020) ? "its group" : "others");
        return false;
    }
    return true;
}

int attachOpenSocketDirectory(const char* path, char* real, char* name, size_t nameCapacity, char* error,
                              size_t capacity) {
    const char* slash = std::strrchr(path, '/');
    char directory[PATH_MAX];
    if (!slash)
        std::snprintf(directory, sizeof directory, ".");
    else if (slash == path)
        std::snprintf(directory, sizeof directory, "/");
    else
        std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - path), path);
    const char* base = slash ? slash + 1 : path;
    // A path ending in '/' has no name left, and a name needs room for its NUL.
    if (!*base || std::strlen(base) >= nameCapacity) {
        std::snprintf(error, capacity, "%s does not end in a socket's name", path);
        return -1;
    }
    std::snprintf(name, nameCapacity, "%s", base);
    // The real directory, then each step of it opened from the root without following a link:
    // a link swapped in after realpath makes the open fail instead of leading elsewhere.
    if (!realpath(directory, real)) {
        std::snprintf(error, capacity, "no directory %s: %s", directory, std::strerror(errno));
        return -1;
    }
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !safeStep(fd, "/", error, capacity)) {
        if (fd < 0) std::snprintf(error, capacity, "/: %s", std::strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    char step[PATH_MAX];
    std::snprintf(step, sizeof step, "%s", real);
    // For /run/kezboard it opens run from the root, then kezboard from that descriptor. If the
    // real directory is the root itself, the loop does not run and the root's descriptor is
    // returned.
    for (char* at = step + 1; *at;) {
        char* end = std::strchr(at, '/');
        if (end) *end = 0;
        int next = openat(fd, at, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved because close may change errno.
        int openError = errno;
        close(fd);
        fd = next;
        // The slash comes back so that shown can be cut from the whole path up to this step.
        if (end) *end = '/';
        char shown[PATH_MAX];
        std::snprintf(shown, sizeof shown, "%.*s", static_cast<int>((end ? end : at + std::strlen(at)) - step), step);
        if (fd < 0) {
            std::snprintf(error, capacity, "%s: %s", shown,
                          openError == ELOOP || openError == ENOTDIR ? "it changed into a symbolic link"
                                                                     : std::strerror(openError));
            return -1;
        }
        if (!safeStep(fd, shown, error, capacity)) {
            close(fd);
            return -1;
        }
        if (!end) break;
        at = end + 1;
    }
    // The caller owns this descriptor and must close it; those of the steps before are closed
    // already.
    return fd;
}
