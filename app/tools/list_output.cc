// The list commands' output: standard output, a new file put in place when complete, or a
// device or pipe written where it stands, from a large buffer; the PC's characters turned
// into UTF-8 a run of ASCII at a time. The one place the commands make new files.
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/tools/command.h"
#include "platform/pc/byte_words.h"
#include "platform/pc/code_page.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

constinit TextFile output{};
constinit OutputText outputText = OutputText::pc;
constinit bool outputToFile = false;
constinit bool outputReplaces = false;  // a new file, put in place at the end
constinit bool outputGone = false;      // standard output's reader has stopped reading
constinit Text outputTarget{};

// What goes out next, written in large pieces (a text file writes one this large at once).
constexpr size_t pendingCapacity = 1 << 20;
char pending[pendingCapacity];
constinit size_t pendingLength = 0;

// A reader that stops reading standard output (`kezboard boards | head -3`) ends only the
// output, as a closed pipe does for a Unix command: a command that only reads the list ends
// at once with exit code 0, and one that changes it finishes its work unseen, so a removal
// is never left half done. Any other failure is the run-time error it is.
void outputFailed(int16_t code) {
    if (outputToFile || !dosHandleReaderGone(1)) requireIo(code);
    outputGone = true;
    std::string_view name = commandName();
    if (name == "boards" || name == "export") programExit(0, "standard output closed by its reader");
}

void sendPending() {
    if (pendingLength == 0) return;
    size_t length = pendingLength;
    pendingLength = 0;
    if (outputGone) return;
    int16_t result = textWrite(output, std::string_view(pending, length));
    if (result != dosOk) outputFailed(result);
}

// Room for count more bytes in the buffer (count at most its capacity).
char* room(size_t count) {
    if (pendingLength + count > pendingCapacity) sendPending();
    return pending + pendingLength;
}

// A byte of a run that needs a look of its own: below 32, DEL or above 127.
size_t asciiPrefix(const char* text, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word = byteWord(text + i);
        if ((bytesBelow(word, 32) | bytesEqual(word, 127) | bytesHigh(word)) != 0) break;
    }
    while (i < count) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c < 32 || c >= 127) break;
        ++i;
    }
    return i;
}

}  // namespace

void commandRefuseUnlessOwnable(int16_t result) {
    DosOwnerRefusal refused;
    if (result != dosErrAccessDenied || !dosReplacementRefused(refused)) return;
    char reason[PATH_MAX + 1024];
    size_t length = 0;
    auto add = [&](std::string_view part) {
        size_t n = part.size() < sizeof reason - 1 - length ? part.size() : sizeof reason - 1 - length;
        std::memcpy(reason + length, part.data(), n);
        length += n;
    };
    add(refused.hostPath);
    add(" belongs to ");
    if (refused.group) {
        add("the group ");
        add(refused.name);
        add(", which this user is not in: run it as root or as a member of the group");
    } else {
        add(refused.name);
        add(", to whom this user may not give a new file: run it as that user: runuser -u ");
        add(refused.name);
        add(" -- kezboard");
        for (int i = 1; i <= paramCount(); ++i) {
            add(" ");
            add(textView(paramStr(i)));
        }
    }
    add("; nothing changed");
    commandRefuse(std::string_view(reason, length));
}

void commandCreateReplacement(TextFile& file, const Text& target) {
    int16_t result = textCreateReplacement(file, target);
    commandRefuseUnlessOwnable(result);
    requireIo(result);
}

void commandOutputOpen(const Text* toFile, OutputText text) {
    outputText = text;
    outputToFile = toFile != nullptr && textView(*toFile) != "-" && !dosPathNamesHandle(*toFile, 1);
    outputReplaces = false;
    if (!outputToFile) {
        requireIo(textOpenStandardOutput(output));
        return;
    }
    // A file is replaced (or made); a device or pipe is written where it stands; nothing else
    // is written at all.
    outputTarget = *toFile;
    DosFileKind kind = DosFileKind::none;
    requireIo(dosFileKind(outputTarget, kind));
    if (kind == DosFileKind::device || kind == DosFileKind::pipe) {
        requireIo(textOpenDevice(output, outputTarget));
        return;
    }
    if (kind != DosFileKind::file && kind != DosFileKind::none) {
        Text reason = textOf("-o ");
        textAppend(reason, outputTarget);
        textAppend(reason,
                   kind == DosFileKind::directory ? " is a directory" : " is neither a file, a device nor a pipe");
        textAppend(reason, "; nothing written");
        commandRefuse(textView(reason));
    }
    commandCreateReplacement(output, outputTarget);
    outputReplaces = true;
}

void commandOutputOpenStandard() {
    commandOutputOpen(nullptr, dosCodePage() == 65001 ? OutputText::utf8 : OutputText::pc);
}

void commandPut(std::string_view bytes) {
    if (bytes.size() > pendingCapacity) {
        sendPending();
        if (outputGone) return;
        int16_t result = textWrite(output, bytes);
        if (result != dosOk) outputFailed(result);
        return;
    }
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    pendingLength += bytes.size();
}

char* commandRoom(size_t count) { return room(count); }

void commandCommit(char* end) { pendingLength = static_cast<size_t>(end - pending); }

char* commandPcInto(char* out, std::string_view pcText) {
    while (!pcText.empty()) {
        size_t run = asciiPrefix(pcText.data(), pcText.size());
        std::memcpy(out, pcText.data(), run);
        out += run;
        pcText.remove_prefix(run);
        if (pcText.empty()) break;
        auto c = static_cast<uint8_t>(pcText.front());
        pcText.remove_prefix(1);
        if (outputText == OutputText::utf8)
            out += utf8OfPcChar(c, out);
        else
            *out++ = c < 32 || c == 127 ? '?' : static_cast<char>(c);
    }
    return out;
}

void commandPutPc(std::string_view pcText) {
    constexpr size_t piece = 1024;
    for (size_t at = 0; at < pcText.size(); at += piece) {
        std::string_view part = pcText.substr(at, piece);
        commandCommit(commandPcInto(room(part.size() * 3), part));
    }
}

Text countText(int64_t n) {
    char digits[24];
    return textOf(std::string_view(digits, static_cast<size_t>(commandNumberInto(digits, n) - digits)));
}

char* commandNumberInto(char* out, int64_t n, int width) {
    char digits[24];
    int length = 0;
    uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) digits[sizeof digits - 1 - length++] = '-';
    for (int i = length; i < width; ++i) *out++ = ' ';
    std::memcpy(out, digits + sizeof digits - length, static_cast<size_t>(length));
    return out + length;
}

void commandPutNumber(int64_t n, int width) {
    commandCommit(commandNumberInto(room(static_cast<size_t>(width > 24 ? width : 24)), n, width));
}

void commandOutputClose() {
    sendPending();
    if (outputGone) return;
    if (outputReplaces) {
        requireIo(textPutInPlace(output));
        return;
    }
    int16_t result = textClose(output);
    if (result != dosOk && !outputToFile) {
        outputFailed(result);  // the reader gone: the work is done, exit code 0
        return;
    }
    requireIo(result);
}

void commandSayAtEnd(std::string_view line) {
    if (outputGone || output.handle < 0 || outputToFile) return;
    commandPut(line);
    size_t length = pendingLength;
    pendingLength = 0;
    textWrite(output, std::string_view(pending, length));
    textFlush(output);
}

void outputReset() {
    output = TextFile{};
    outputText = OutputText::pc;
    outputToFile = outputReplaces = outputGone = false;
    outputTarget = Text{};
    pendingLength = 0;
}
