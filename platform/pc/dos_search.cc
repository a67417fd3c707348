// The directory search: DOS wildcards matched without regard to case, attributes from the
// host's file modes, the matches in byte order.
#include "platform/pc/dos_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"

namespace {

// A name against a wildcard pattern: "*" any run of characters, "?" any one character,
// letters in either case.
bool globMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || dosUpper(pattern[p]) == dosUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A DOS pattern: as globMatch, and a name without a dot has an empty extension, which a
// final ".*" takes too ("*.*" finds every name, "README" matches "READ*.*").
bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (globMatch(pattern, name)) return true;
    bool anyExtension = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
    return anyExtension && name.find('.') == std::string_view::npos &&
           globMatch(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace

namespace {

// The first match whose name comes after `after` in byte order ("" for the very first).
int16_t findAfter(const Text& pattern, uint8_t attrMask, const char* after, DosSearchRec& found) {
    std::string_view dos = textView(pattern);
    size_t nameStart = 0;
    for (size_t i = 0; i < dos.size(); ++i)
        if (dosIsSeparator(dos[i]) || (i == 1 && dos[i] == ':')) nameStart = i + 1;
    std::string_view namePattern = dos.substr(nameStart);

    HostPath dirPath;
    if (!dosResolvePath(dos.substr(0, nameStart), dirPath)) return dosErrPathNotFound;
    if (dirPath.length == 0) hostPathAppend(dirPath, ".");
    DIR* dir = opendir(dirPath.text);
    if (dir == nullptr) {
        int err = errno;
        return err == ENOENT || err == ENOTDIR ? int16_t{dosErrPathNotFound} : dosErrorFromErrno(err, false);
    }

    // Hidden, system and directory entries only come when the mask asks for them; a volume
    // label is never found, as the host has none.
    constexpr uint8_t readOnly = 0x01, hidden = 0x02, system = 0x04, directory = 0x10, archive = 0x20;
    constexpr uint8_t special = hidden | system | directory;
    char best[NAME_MAX + 1] = "";
    struct stat bestStat;
    uint8_t bestAttr = 0;
    bool haveBest = false;
    size_t dirLength = dirPath.length;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (namePattern.empty() || !wildcardMatch(namePattern, name)) continue;
        dirPath.length = dirLength;
        dirPath.text[dirLength] = '\0';
        hostPathAppendComponent(dirPath, name);
        struct stat st;
        if (dirPath.overflow || stat(dirPath.text, &st) != 0) continue;
        uint8_t attr = S_ISDIR(st.st_mode) ? directory : archive;
        if (name[0] == '.') attr |= hidden;
        if (access(dirPath.text, W_OK) != 0) attr |= readOnly;
        if ((attr & special & ~attrMask) != 0) continue;
        if (std::strcmp(entry->d_name, after) <= 0) continue;
        if (haveBest && std::strcmp(entry->d_name, best) >= 0) continue;
        if (!hostCopyEntryName(best, entry->d_name)) continue;
        bestStat = st;
        bestAttr = attr;
        haveBest = true;
    }
    closedir(dir);
    if (!haveBest) {
        bool wildcard = namePattern.find_first_of("*?") != std::string_view::npos;
        return wildcard ? int16_t{dosErrNoMoreFiles} : int16_t{dosErrFileNotFound};
    }
    found.attr = bestAttr;
    found.size = S_ISDIR(bestStat.st_mode)       ? 0
                 : bestStat.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                                 : static_cast<uint32_t>(bestStat.st_size);
    found.name = textOf(best);
    found.pattern = pattern;
    found.attrMask = attrMask;
    return dosOk;
}

}  // namespace

int16_t dosFindFirst(const Text& pattern, uint8_t attrMask, DosSearchRec& found) {
    return findAfter(pattern, attrMask, "", found);
}

int16_t dosFindNext(DosSearchRec& found) {
    char after[256];
    std::memcpy(after, found.name.chars, found.name.length);
    after[found.name.length] = '\0';
    int16_t result = findAfter(found.pattern, found.attrMask, after, found);
    return result == dosErrFileNotFound ? int16_t{dosErrNoMoreFiles} : result;
}
