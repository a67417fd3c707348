// The list commands' output: standard output, or a new file put in place when complete,
// written from a large buffer; the PC's characters turned into UTF-8 a run of ASCII at a time.
#include <cstring>

#include "app/bulletins.h"
#include "app/tools/command.h"
#include "platform/pc/code_page.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

constinit TextFile output{};
constinit OutputText outputText = OutputText::pc;
constinit bool outputToFile = false;
constinit bool outputGone = false;  // standard output's reader has stopped reading
constinit Text outputTemporary{};
constinit Text outputTarget{};

// What goes out next, written in large pieces (a text file writes one this large at once).
constexpr size_t pendingCapacity = 1 << 20;
char pending[pendingCapacity];
constinit size_t pendingLength = 0;

// The temporaries of this run not in place yet: taken away at any end of the program.
constexpr int maxTemporaries = 2;
constinit Text temporaries[maxTemporaries]{};

void eraseTemporaries() {
    for (Text& t : temporaries) {
        if (t.length > 0) dosErase(t);
        t = Text{};
    }
}

// "KB", the process id in six hexadecimal digits and ".TMP", beside path.
Text temporaryBeside(const Text& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    Text name = directoryOf(path);
    textAppend(name, "KB");
    uint32_t id = programProcessId();
    for (int shift = 20; shift >= 0; shift -= 4) textAppendChar(name, hex[(id >> shift) & 15]);
    textAppend(name, ".TMP");
    return name;
}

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
constexpr uint64_t ones = 0x0101010101010101;
constexpr uint64_t highs = 0x8080808080808080;
size_t asciiPrefix(const char* text, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        uint64_t low = (word - ones * 32) & ~word & highs;
        uint64_t flipped = word ^ (ones * 0x7F);
        uint64_t del = (flipped - ones) & ~flipped & highs;
        if ((low | del | (word & highs)) != 0) break;
    }
    while (i < count) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c < 32 || c >= 127) break;
        ++i;
    }
    return i;
}

}  // namespace

void commandCreateTemporary(TextFile& file, const Text& target, Text& temporary) {
    temporary = temporaryBeside(target);
    removeStaleTemporaries(directoryOf(target), commandName());
    requireIo(textCreate(file, temporary));
    for (Text& t : temporaries) {
        if (t.length != 0) continue;
        t = temporary;
        break;
    }
    programAtEnd(eraseTemporaries);
}

void commandTemporaryKept(const Text& temporary) {
    for (Text& t : temporaries)
        if (textEquals(t, textView(temporary))) t = Text{};
}

void commandOutputOpen(const Text* toFile, OutputText text) {
    outputText = text;
    outputToFile = toFile != nullptr;
    if (!outputToFile) {
        requireIo(textOpenStandardOutput(output));
        return;
    }
    outputTarget = *toFile;
    commandCreateTemporary(output, outputTarget, outputTemporary);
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
    int16_t result = textClose(output);
    if (result != dosOk && !outputToFile) outputFailed(result);
    if (!outputToFile) return;
    if (result == dosOk) result = dosReplaceFile(outputTemporary, outputTarget);
    if (result == dosOk) commandTemporaryKept(outputTemporary);
    requireIo(result);
}

void outputReset() {
    output = TextFile{};
    outputText = OutputText::pc;
    outputToFile = outputGone = false;
    outputTemporary = outputTarget = Text{};
    pendingLength = 0;
    for (Text& t : temporaries) t = Text{};
}
