// Paged display of a text file: line by line to both screens, with a pause prompt after every
// page at which the caller stops, runs the rest without pauses, or goes on.
#include "door/io/display_file.h"

#include "door/io/input.h"
#include "door/io/output.h"
#include "platform/pc/colour.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

constexpr int pageLines = 24;
constexpr std::string_view pausePrompt = "<S>top, <N>onstop, <ENTER> to continue";

enum class PromptAnswer { stop, nonstop, carryOn };

// A read error inside the file is fatal, as every checked file operation of the run-time;
// the file is closed before the program ends.
void checkRead(TextFile& file, int16_t code, const char* source = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (code == 0) return;
    textClose(file);
    runtimeError(code, source, line);
}

PromptAnswer runPrompt() {
    int16_t foreground = doorGetForeground();
    int16_t background = doorGetBackground();
    doorSetColor(pcWhite, pcBlack);
    doorWrite(pausePrompt);
    doorSetColor(foreground, background);

    uint8_t key;
    do {
        key = doorReadKey();
        if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    } while (key != 'S' && key != 'N' && key != 13);
    if (key == 'S') return PromptAnswer::stop;  // the prompt stays; no line end follows

    // Rub the prompt out so the next line starts where it began.
    for (size_t i = 0; i < pausePrompt.size(); ++i) doorWrite("\b \b");
    return key == 'N' ? PromptAnswer::nonstop : PromptAnswer::carryOn;
}

}  // namespace

void doorDisplayFile(const Text& fileName, bool pause) {
    TextFile file;
    if (textOpenRead(file, fileName) != 0) return;  // a missing file is passed over silently

    int32_t lines = 0;  // nonstop, it counts to the end of a list of millions
    bool nonstop = false;
    bool atEnd = false;
    do {
        Text line;
        checkRead(file, textReadLine(file, line));
        doorWriteLn(line);
        ++lines;
        if (pause && lines >= pageLines && !nonstop) {
            lines = 0;
            PromptAnswer answer = runPrompt();
            if (answer == PromptAnswer::stop) break;
            if (answer == PromptAnswer::nonstop) nonstop = true;
        }
        checkRead(file, textEof(file, atEnd));
    } while (!atEnd);
    requireIo(textClose(file));
}
