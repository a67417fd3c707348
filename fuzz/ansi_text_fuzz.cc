// Fuzz target for the local ANSI screen's whole texts: the input, cut into texts, drawn with
// localAnsiWrite (or as lines with doorWriteLn) must leave video memory, the cursor, the
// attribute and the emulator's state exactly as the same characters fed one by one to
// localAnsiChar do (for a line: the text, grey on black, CR LF, the colour after the text).
// The first byte chooses the texts' length (1-64 or, with bit 6, up to 255), bit 7 lines,
// bit 5 ANSI on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/io/ansi_screen.h"
#include "door/io/output.h"
#include "door/session/door_session.h"
#include "door/session/startup.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/scripted/scripted.h"

namespace {

struct Drawn {
    std::string cells;
    int x, y;
    uint8_t attr;
    bool inSequence;
};

Drawn drawn() {
    return {std::string(reinterpret_cast<const char*>(videoAdapterMemory()), videoMemorySize), consoleWhereX(),
            consoleWhereY(), consoleTextAttr(), localAnsiInSequence()};
}

void start(bool ansi) {
    scriptReset();
    doorReset();
    consoleWindow(1, 1, screenColumns, 23);
    doorSession.ansiEnabled = ansi;
}

void feed(const Text& text) {
    for (int i = 0; i < text.length; ++i) localAnsiChar(text.chars[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    bool lines = (mode & 0x80) != 0;
    bool ansi = (mode & 0x20) != 0;
    int length = (mode & 0x40) ? 1 + (mode & 0x1F) * 8 : 1 + (mode & 0x3F);
    if (length > textCapacity) length = textCapacity;
    ++data;
    --size;

    start(ansi);
    for (size_t at = 0; at < size; at += static_cast<size_t>(length)) {
        size_t n = size - at < static_cast<size_t>(length) ? size - at : static_cast<size_t>(length);
        Text text = textOf(std::string_view(reinterpret_cast<const char*>(data + at), n));
        feed(text);
        if (!lines) continue;
        uint8_t after = consoleTextAttr();
        if (ansi) feed(ansiColorSequence(0x07));
        feed(textOf("\r\n"));
        if (ansi) feed(ansiColorSequence(after));
    }
    Drawn one = drawn();

    start(ansi);
    for (size_t at = 0; at < size; at += static_cast<size_t>(length)) {
        size_t n = size - at < static_cast<size_t>(length) ? size - at : static_cast<size_t>(length);
        Text text = textOf(std::string_view(reinterpret_cast<const char*>(data + at), n));
        if (lines)
            doorWriteLn(text);
        else
            localAnsiWrite(text);
    }
    Drawn whole = drawn();

    if (whole.cells != one.cells || whole.x != one.x || whole.y != one.y || whole.attr != one.attr ||
        whole.inSequence != one.inSequence) {
        std::fprintf(stderr, "ansi_text_fuzz: whole texts drew otherwise than their characters one by one\n");
        std::abort();
    }
    return 0;
}
