// DOS paths and drives on the host: drive letters stand for host directories, either
// separator separates, a name that does not exist as written is found without regard to
// case, and ".." stops at a drive's root. Each drive's current directory follows the host's.
#include "platform/pc/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"

namespace {

constexpr int16_t dosErrInvalidDrive = 15;
constexpr int drives = 26;
constexpr int defaultDrive = 2;  // C:

// The host directory of each drive; empty means the host's root, the default.
char driveDirectory[drives][PATH_MAX];

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (dosUpper(a[i]) != dosUpper(b[i])) return false;
    return true;
}

const char* driveRoot(int drive) { return driveDirectory[drive][0] != '\0' ? driveDirectory[drive] : "/"; }

// Length of the drive's host directory when it holds the host path `path` (at a component
// boundary), else -1. The root holds everything.
int rootPrefix(int drive, const char* path) {
    const char* root = driveRoot(drive);
    if (std::strcmp(root, "/") == 0) return 1;
    size_t n = std::strlen(root);
    if (std::strncmp(path, root, n) != 0) return -1;
    if (path[n] != '\0' && path[n] != '/') return -1;
    return static_cast<int>(n);
}

// The drive whose host directory is the longest prefix of the host's current directory;
// C: first among equals, so with no drive mapped the current drive is C:.
int currentDrive() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return defaultDrive;
    int best = defaultDrive;
    int bestLength = -1;
    for (int i = 0; i < drives; ++i) {
        int drive = (defaultDrive + i) % drives;
        int length = rootPrefix(drive, cwd);
        if (length > bestLength) {
            best = drive;
            bestLength = length;
        }
    }
    return best;
}

// Appends `name` to the directory path p: as written when it exists so, otherwise the
// directory's entry that matches it without regard to case (the first in byte order when
// several do), otherwise as written, for a file about to be created.
void appendMatching(HostPath& p, std::string_view name) {
    size_t dirLength = p.length;
    hostPathAppendComponent(p, name);
    if (p.overflow) return;
    struct stat st;
    if (lstat(p.text, &st) == 0 || errno != ENOENT) return;

    p.text[dirLength] = '\0';
    DIR* dir = opendir(dirLength > 0 ? p.text : ".");
    p.length = dirLength;
    char best[NAME_MAX + 1] = "";
    if (dir != nullptr) {
        while (dirent* entry = readdir(dir)) {
            if (!sameIgnoringCase(entry->d_name, name)) continue;
            if (best[0] == '\0' || std::strcmp(entry->d_name, best) < 0) hostCopyEntryName(best, entry->d_name);
        }
        closedir(dir);
    }
    hostPathAppendComponent(p, best[0] != '\0' ? std::string_view(best) : name);
}

}  // namespace

void hostPathAppend(HostPath& p, std::string_view s) {
    if (p.length + s.size() >= sizeof p.text) {
        p.overflow = true;
        return;
    }
    std::memcpy(p.text + p.length, s.data(), s.size());
    p.length += s.size();
    p.text[p.length] = '\0';
}

void hostPathAppendComponent(HostPath& p, std::string_view name) {
    if (p.length > 0 && p.text[p.length - 1] != '/') hostPathAppend(p, "/");
    hostPathAppend(p, name);
}

bool dosIsSeparator(char c) { return c == '\\' || c == '/'; }

char dosUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool dosResolvePath(std::string_view dos, HostPath& host) {
    host.length = 0;
    host.overflow = false;
    host.text[0] = '\0';
    if (dos.find('\0') != std::string_view::npos) return false;
    int drive = -1;
    if (dos.size() >= 2 && dos[1] == ':' && dosUpper(dos[0]) >= 'A' && dosUpper(dos[0]) <= 'Z') {
        drive = dosUpper(dos[0]) - 'A';
        dos.remove_prefix(2);
    }
    bool absolute = !dos.empty() && dosIsSeparator(dos[0]);
    bool fromCwd = !absolute && (drive < 0 || drive == currentDrive());
    // A path that starts with "/" is the host's own, whatever the drives stand for: a BBS on
    // Linux names the door's configuration and its own directory as its host does. A drive
    // letter or a "\" in front makes it a DOS path.
    bool hostAbsolute = drive < 0 && absolute && dos[0] == '/';
    if (hostAbsolute)
        hostPathAppend(host, "/");
    else if (!fromCwd)
        hostPathAppend(host, driveRoot(drive < 0 ? currentDrive() : drive));

    int depth = 0;
    size_t i = 0;
    while (i < dos.size()) {
        while (i < dos.size() && dosIsSeparator(dos[i])) ++i;
        size_t start = i;
        while (i < dos.size() && !dosIsSeparator(dos[i])) ++i;
        std::string_view name = dos.substr(start, i - start);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (depth > 0) {
                --depth;
                hostPathAppendComponent(host, name);
            } else if (fromCwd) {
                hostPathAppendComponent(host, name);
            }
            continue;
        }
        if (name.size() > NAME_MAX) return false;
        appendMatching(host, name);
        ++depth;
    }
    if (host.length == 0 && drive >= 0) hostPathAppend(host, ".");  // "C:" alone: the current directory
    return !host.overflow;
}

bool hostParentIsDirectory(const char* host) {
    HostPath parent;
    hostPathAppend(parent, host);
    if (parent.overflow) return false;  // longer than any host path: nothing holds it
    const char* directory = parent.text;
    char* slash = std::strrchr(parent.text, '/');
    if (slash == nullptr) {
        directory = ".";
    } else if (slash == parent.text) {
        parent.text[1] = '\0';
    } else {
        *slash = '\0';
    }
    struct stat st;
    return stat(directory, &st) == 0 && S_ISDIR(st.st_mode);
}

bool hostCopyEntryName(char (&target)[NAME_MAX + 1], const char* name) {
    size_t length = strnlen(name, sizeof target);
    if (length == sizeof target) return false;
    std::memcpy(target, name, length + 1);
    return true;
}

void dosMapDrive(char drive, std::string_view hostDir) {
    char letter = dosUpper(drive);
    if (letter < 'A' || letter > 'Z') return;
    char* slot = driveDirectory[letter - 'A'];
    HostPath absolute;
    if (hostDir.empty() || hostDir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return;
        hostPathAppend(absolute, cwd);
        hostPathAppendComponent(absolute, hostDir);
    } else {
        hostPathAppend(absolute, hostDir);
    }
    if (absolute.overflow || std::memchr(absolute.text, '\0', absolute.length) != nullptr) return;
    // The real path, so that it compares with the host's current directory, which has its
    // links resolved; a directory that does not exist yet is kept as written.
    char real[PATH_MAX];
    if (realpath(absolute.text, real) != nullptr) {
        std::strcpy(absolute.text, real);
        absolute.length = std::strlen(real);
    }
    while (absolute.length > 1 && absolute.text[absolute.length - 1] == '/') absolute.text[--absolute.length] = '\0';
    if (std::strcmp(absolute.text, "/") == 0) absolute.text[0] = '\0';
    std::strcpy(slot, absolute.text);
}

const char* dosDriveDirectory(char drive, bool& mapped) {
    char letter = dosUpper(drive);
    mapped = false;
    if (letter < 'A' || letter > 'Z') return "/";
    mapped = driveDirectory[letter - 'A'][0] != '\0';
    return driveRoot(letter - 'A');
}

char dosPathDrive(std::string_view dosPath) {
    if (dosPath.size() >= 2 && dosPath[1] == ':' && dosUpper(dosPath[0]) >= 'A' && dosUpper(dosPath[0]) <= 'Z')
        return dosUpper(dosPath[0]);
    if (!dosPath.empty() && dosPath[0] == '\\') return static_cast<char>('A' + currentDrive());
    return 0;
}

bool dosHostPath(std::string_view dosPath, char* hostPath, size_t capacity) {
    HostPath host;
    if (!dosResolvePath(dosPath, host) || host.length >= capacity) return false;
    std::memcpy(hostPath, host.text, host.length + 1);
    return true;
}

uint8_t dosCurrentDrive() { return static_cast<uint8_t>(currentDrive()); }

void dosSelectDrive(uint8_t drive) {
    // A drive left at the host's root is not mapped: selecting it changes nothing.
    if (drive >= drives || driveDirectory[drive][0] == '\0' || drive == currentDrive()) return;
    if (chdir(driveDirectory[drive]) != 0) return;  // not checked, as DOS function 0Eh
}

int16_t dosCurrentDirectory(uint8_t drive, Text& path) {
    int which = drive == 0 ? currentDrive() : drive - 1;
    path = Text{};
    if (which < 0 || which >= drives) return dosErrInvalidDrive;
    textAppendChar(path, static_cast<char>('A' + which));
    textAppend(path, ":\\");
    // Each drive's current directory is the host's when the host's lies below the drive's
    // directory, else the drive's root.
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return dosErrPathNotFound;
    int prefix = rootPrefix(which, cwd);
    if (prefix < 0) return dosOk;
    const char* below = cwd + prefix;
    while (*below == '/') ++below;
    size_t length = std::strlen(below);
    if (path.length + length > textCapacity) return dosErrPathNotFound;
    for (size_t i = 0; i < length; ++i) textAppendChar(path, below[i] == '/' ? '\\' : below[i]);
    return dosOk;
}

int16_t dosChangeDirectory(const Text& path) {
    HostPath host;
    if (!dosResolvePath(textView(path), host) || host.length == 0) return dosErrPathNotFound;
    if (chdir(host.text) == 0) return dosOk;
    int err = errno;
    return dosNoteFailure(err == ENOENT || err == ENOTDIR ? int16_t{dosErrPathNotFound} : dosErrorFromErrno(err, false),
                          host.text, err);
}
