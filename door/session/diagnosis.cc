// The log lines that explain a start-up error to a sysop who cannot see the screen (or whose
// screen shows only the DOS path): the host path, the system's reason, what to do.
#include "door/session/diagnosis.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "door/session/bbs_types.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

// Counts logged lines, not files: a name with three host spellings adds 1.
int caseTwinsLogged = 0;

// The blank or tab at one end of the keyword, in words.
const char* blankName(char c) { return c == '\t' ? "a tab" : c == ' ' ? "a blank" : "a control character"; }
// Every control character from 1 to 31 counts as blank, not just the tab. The test c > 0 keeps out
// bytes above 127, which are negative where char is signed and would otherwise pass as less than '
// '.
bool isBlank(char c) { return c == ' ' || c == '\t' || (c > 0 && c < ' '); }

// "; drive C: is /srv/bbs (--drive=C:/srv/bbs)" for a DOS path with a drive letter.
void appendDrive(const Text& path, char* line, size_t capacity) {
    char drive = dosPathDrive(textView(path));
    // A path without a drive letter gets no addition.
    if (drive == 0) return;
    bool mapped = false;
    const char* directory = dosDriveDirectory(drive, mapped);
    // The text goes behind what the line already holds, so the line must be terminated within
    // capacity. At least one byte is then left, and snprintf cuts the addition short instead of
    // running over the end.
    size_t used = std::strlen(line);
    if (mapped)
        std::snprintf(line + used, capacity - used, "; drive %c: is %s (--drive=%c:%s)", drive, directory, drive,
                      directory);
    else
        std::snprintf(line + used, capacity - used, "; drive %c: is the root directory / (no --drive=%c: given)", drive,
                      drive);
}

}  // namespace

bool doorDiagnoseFile(std::string_view what, const Text& path, bool readWrite, std::string_view whenMissing, char* line,
                      size_t capacity) {
    static HostFileDiagnosis diagnosis;
    dosDiagnoseFile(path, readWrite, diagnosis);
    char problem[2 * PATH_MAX];
    dosDescribeProblem(diagnosis, problem, sizeof problem);
    int used = std::snprintf(line, capacity, "%.*s %.*s (%s): %s", static_cast<int>(what.size()), what.data(),
                             static_cast<int>(path.length), path.chars, diagnosis.hostPath, problem);
    // snprintf returns the length it wanted, which can exceed capacity; going on would make the
    // subtraction below wrap to a huge size. The cut line is kept without advice, and the result
    // still tells whether there is a problem.
    if (used < 0 || static_cast<size_t>(used) >= capacity) return diagnosis.problem != HostFileProblem::none;
    size_t rest = capacity - static_cast<size_t>(used);
    // Points at the terminating zero, so the advice overwrites it and continues the same line.
    char* end = line + used;
    switch (diagnosis.problem) {
    case HostFileProblem::none:
        return false;
    case HostFileProblem::missing:
    case HostFileProblem::directoryMissing:
    case HostFileProblem::notDirectory:
        std::snprintf(end, rest, "; %.*s", static_cast<int>(whenMissing.size()), whenMissing.data());
        // appendDrive measures the line afresh, which keeps it right even when the advice before
        // it was cut short.
        appendDrive(path, line, capacity);
        break;
    case HostFileProblem::isDirectory:
        std::snprintf(end, rest, "; the path must name a file");
        break;
    case HostFileProblem::readOnly:
        std::snprintf(end, rest, "; make it writable for the door's user (chmod u+w %s)", diagnosis.hostPath);
        break;
    case HostFileProblem::permission:
        std::snprintf(end, rest, "; let the door's user %s it and search every directory on the way",
                      readWrite ? "read and write" : "read");
        break;
    case HostFileProblem::notWritable:
        std::snprintf(end, rest, "; let the door's user write it");
        break;
    case HostFileProblem::other:
        break;
    }
    return true;
}

bool doorDiagnoseBbsType(const Text& configName, const Text& typeLine, char* line, size_t capacity) {
    std::string_view type = textView(typeLine);
    // Upper-casing here keeps one character for one, so a position in the upper-cased word is also
    // the position in the original line; the quote of the keyword further down relies on that.
    // There is no terminating zero, and the view below carries the length.
    char upper[textCapacity + 1];
    for (size_t i = 0; i < type.size(); ++i)
        upper[i] = type[i] >= 'a' && type[i] <= 'z' ? static_cast<char>(type[i] - 'a' + 'A') : type[i];
    std::string_view word(upper, type.size());
    if (bbsTypeFind(word) != nullptr) return false;

    static char file[doorPathTextCapacity];
    doorPathWithHost(configName, file, sizeof file);
    std::string_view valid = bbsTypeKeywords();
    int used =
        std::snprintf(line, capacity, "configuration file %s: line 1, the BBS type '%.*s', is none of %.*s", file,
                      static_cast<int>(type.size()), type.data(), static_cast<int>(valid.size()), valid.data());
    // The type is already known to be invalid, so a line that fills the buffer still returns true,
    // just without the closing hint.
    if (used < 0 || static_cast<size_t>(used) >= capacity) return true;
    char* end = line + used;
    size_t rest = capacity - static_cast<size_t>(used);

    // A keyword with a blank or tab at either end: the door takes the line whole.
    size_t first = 0, last = word.size();
    while (first < last && isBlank(word[first])) ++first;
    while (last > first && isBlank(word[last - 1])) --last;
    // For "\tdoor32 ", eight characters, first is 1 and last is 7, which leaves "DOOR32". On a
    // line of blanks only, first runs up to last and the keyword is empty. What remains is not
    // looked up again, so "wildcat" with a blank gets the advice about the blank as well.
    std::string_view keyword = word.substr(first, last - first);
    if (keyword.empty()) {
        std::snprintf(end, rest, " (upper or lower case): the line is %s; put the BBS's type on it",
                      word.empty() ? "empty" : "only blanks");
    } else if (first > 0 || last < word.size()) {
        const char* where = first > 0 && last < word.size() ? "around" : first > 0 ? "before" : "after";
        // With blanks at both ends only the outermost one in front is named; word[last] is the
        // first blank after the keyword.
        const char* what = blankName(first > 0 ? word[0] : word[last]);
        std::snprintf(end, rest, " (upper or lower case): %s %s '%.*s' makes it invalid; remove it", what, where,
                      static_cast<int>(keyword.size()), type.data() + first);
    } else {
        std::snprintf(end, rest, " (upper or lower case)");
    }
    return true;
}

void doorPathWithHost(const Text& path, char* text, size_t capacity) {
    static HostFileDiagnosis diagnosis;
    // Only the host path is used from this diagnosis, so the file is asked about for reading and
    // any problem found is left out of the text.
    dosDiagnoseFile(path, false, diagnosis);
    std::snprintf(text, capacity, "%.*s (%s)", static_cast<int>(path.length), path.chars, diagnosis.hostPath);
}

void doorLogFileProblem(std::string_view what, const Text& path, bool readWrite, std::string_view whenMissing) {
    static char line[doorDiagnosisCapacity];
    // The result is ignored on purpose of the log: a line is written even when nothing stands in
    // the way, and then it ends in the "none" wording without advice.
    doorDiagnoseFile(what, path, readWrite, whenMissing, line, sizeof line);
    programLog(line);
}

bool doorLogCaseTwins(std::string_view what, const Text& path) {
    DosSearchRec found;
    if (dosFindFirst(path, 0, found) != dosOk) return false;
    // The name is copied because the next search call fills the same record again. One match alone
    // is no twin, so the function goes on only when a second one turns up.
    Text first = found.name;
    if (dosFindNext(found) != dosOk) return false;

    // The door opens the name as written when a file has it exactly, else the first match
    // in byte order: the host path says which.
    static char used[PATH_MAX];
    if (!dosHostPath(textView(path), used, sizeof used)) return false;
    // Only the part after the last slash is compared, since the search records hold bare names.
    const char* slash = std::strrchr(used, '/');
    std::string_view usedName = slash ? std::string_view(slash + 1) : std::string_view(used);
    static char others[1024];
    size_t length = 0;
    int count = 0;
    // Collects every match but the one in use, joined by " and ". With DOOR.SYS in use beside
    // door.sys and Door.sys, the text becomes "door.sys and Door.sys" and count is 2. A name that
    // does not fit leaves length unmoved, so the buffer is not overrun, but it is still counted.
    auto addOther = [&](const Text& name) {
        if (textView(name) == usedName) return;
        int n = std::snprintf(others + length, sizeof others - length, "%s%.*s", count > 0 ? " and " : "",
                              static_cast<int>(name.length), name.chars);
        if (n > 0 && length + static_cast<size_t>(n) < sizeof others) length += static_cast<size_t>(n);
        ++count;
    };
    addOther(first);
    // The second match is already in found, so it is added before the next one is asked for.
    do addOther(found.name);
    while (dosFindNext(found) == dosOk);

    static char file[doorPathTextCapacity];
    doorPathWithHost(path, file, sizeof file);
    static char line[doorDiagnosisCapacity];
    // count picks singular or plural in three places of the sentence, so these choices have to
    // stay in step.
    std::snprintf(line, sizeof line,
                  "%.*s %s: its directory also holds %s, the same name to DOS but %s to the host: the door reads and "
                  "writes %.*s; put what %s into it and remove %s",
                  static_cast<int>(what.size()), what.data(), file, others, count == 1 ? "another file" : "other files",
                  static_cast<int>(usedName.size()), usedName.data(),
                  count == 1 ? "the other holds" : "the others hold", count == 1 ? "the other" : "them");
    programLog(line);
    ++caseTwinsLogged;
    return true;
}

int doorCaseTwinsLogged() { return caseTwinsLogged; }

void diagnosisReset() { caseTwinsLogged = 0; }
