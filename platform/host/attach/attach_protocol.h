#pragma once
// The sysop's attach console: what a running door (--console=attach:PATH) and the attach client
// (kezboard attach) say to each other on the door's Unix-domain socket. Every message is one
// byte of type, a 16-bit little-endian payload length, then the payload. A reader takes whole
// messages only, passes over one longer than it can hold and ignores types it does not know,
// so a stream of random bytes is at worst a few keys. Inside the platform only.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint8_t attachProtocolVersion = 1;
constexpr size_t attachHeaderSize = 3;
/// The longest payload either side sends (a screen is 4,003 bytes).
constexpr size_t attachMaxPayload = 8192;
/// The most shell bytes, or keys' worth of input, one message carries.
constexpr size_t attachChunk = 4096;

enum class AttachType : uint8_t {
    // The client to the door.
    hello = 1,        // version, rows (16), columns (16), TERM (counted), tty name (counted)
    query = 2,        // the sysop's list asks: the door answers with info and closes
    key = 3,          // a BIOS key (16): character low byte, scan code high byte
    ctrlBreak = 4,    // Ctrl-C at the sysop's keyboard
    shellInput = 5,   // bytes typed while the shell runs
    windowSize = 6,   // rows (16), columns (16): the client's terminal was resized
    screenDrawn = 7,  // the last screen is drawn: the door may send the next one
    // The door to the client.
    welcome = 64,      // version, video mode, node (32), pid (32), shell running, caller (counted)
    refused = 65,      // why the attach is refused (text)
    info = 66,         // node (32), pid (32), minutes on (16), attached, caller (counted), waiting for a caller
    screen = 67,       // cursor column, row (0-based), visible, then the 4,000 bytes of cells
    shellStart = 68,   // the shell starts: the screen it starts on, laid out as in screen
    shellOutput = 69,  // what the shell wrote
    shellEnd = 70,     // the shell has ended; screens follow again
    doorEnded = 71,    // the door is ending; why, as its log's end line says it (text, may be empty)
};

/// One whole message as a reader found it; payload points into the reader's buffer.
struct AttachMessage {
    AttachType type = AttachType::query;
    size_t length = 0;
    const uint8_t* payload = nullptr;
};

/// Collects a byte stream into whole messages. (Every member starts as zero, so that a
/// static one needs no start-up code and its pages are not touched until it is used.)
struct AttachReader {
    size_t length = 0;
    size_t skipping = 0;  // bytes of an over-long message still to pass over
    uint8_t data[attachHeaderSize + attachMaxPayload] = {};
};
/// Where the next bytes read go, and how many fit.
uint8_t* attachReaderSpace(AttachReader& reader, size_t& room);
/// n bytes were put at attachReaderSpace.
void attachReaderAdded(AttachReader& reader, size_t n);
/// The message at the front, when it is whole; it stays there until attachReaderDrop.
bool attachReaderPeek(AttachReader& reader, AttachMessage& message);
/// Takes the message at the front away.
void attachReaderDrop(AttachReader& reader);

/// Bytes on their way to the other side (zero to start with, as AttachReader).
struct AttachWriter {
    size_t length = 0;
    uint8_t data[65536] = {};
};
/// Room for a message with a payload of n bytes.
bool attachWriterFits(const AttachWriter& writer, size_t n);
/// Appends one message; false (nothing appended) when it does not fit.
bool attachWriterAppend(AttachWriter& writer, AttachType type, const uint8_t* payload, size_t n);
/// Writes what is buffered to fd without waiting; false when the other side is gone.
bool attachWriterFlush(AttachWriter& writer, int fd);

/// Payload fields in the order a message holds them.
struct AttachFields {
    const uint8_t* at;
    size_t left;
    bool ok = true;
};
uint8_t attachFieldByte(AttachFields& fields);
uint16_t attachField16(AttachFields& fields);
uint32_t attachField32(AttachFields& fields);
/// A text of at most 255 bytes preceded by its length, into out (room for 256) with a NUL.
const char* attachFieldText(AttachFields& fields, char out[256]);

/// A small payload being put together (hello, welcome, info, a refusal); what does not fit
/// is left out.
struct AttachPayload {
    size_t length = 0;
    uint8_t data[512];
};
void attachPutByte(AttachPayload& payload, uint8_t value);
void attachPut16(AttachPayload& payload, uint16_t value);
void attachPut32(AttachPayload& payload, uint32_t value);
/// text, at most 255 bytes of it, preceded by its length.
void attachPutText(AttachPayload& payload, std::string_view text);
/// text as it is (a refusal's reason).
void attachPutBytes(AttachPayload& payload, std::string_view text);

/// PATH with %N as the node number (the process id when node is -1) and %% as one %, into
/// out; false when it does not fit.
bool attachExpandPath(std::string_view pattern, int node, int pid, char* out, size_t capacity);
/// The directory where doors put their sockets when no --console-dir is given:
/// $XDG_RUNTIME_DIR/kezboard, else /tmp/kezboard-UID.
void attachDefaultDirectory(char* out, size_t capacity);
/// A directory that holds sockets: true when it is a directory owned by this user that
/// nobody else can write to; created (mode 0700) when missing and create is set. Else false,
/// with the reason in error.
bool attachCheckDirectory(const char* directory, bool create, char* error, size_t capacity);
/// The directory a socket at path goes in (the part before its last '/'; "." when none),
/// opened without following a symbolic link at any step from the root, each step checked:
/// owned by this user or root, and writable by nobody else unless sticky (as /tmp is, where
/// nobody can remove or rename another user's socket). Returns the directory's descriptor
/// (O_PATH, close-on-exec), its real path in real (with room for PATH_MAX), and the socket's
/// name in it in name (room for sizeof sockaddr_un::sun_path); -1 with the reason in error.
int attachOpenSocketDirectory(const char* path, char* real, char* name, size_t nameCapacity, char* error,
                              size_t capacity);
/// A user's name, else "uid N".
const char* attachUserNameOf(uid_t uid, char out[64]);
