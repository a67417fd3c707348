// The DOS environment and program execution on the host.
#include "platform/pc/exec.h"

#include <cstdlib>

#include "platform/pc/backend.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/hardware.h"
#include "platform/pc/machine.h"

Text dosGetEnv(std::string_view name) {
    char key[64];
    if (name.size() >= sizeof key) return Text{};
    for (size_t i = 0; i < name.size(); ++i) key[i] = name[i];
    key[name.size()] = 0;
    const char* value = std::getenv(key);
    if ((!value || !*value) && name == "COMSPEC") {
        // DOS always has COMSPEC; on a host without it, the command interpreter is the host's shell.
        value = std::getenv("SHELL");
        if (!value || !*value) value = "/bin/sh";
    }
    return value ? textOf(value) : Text{};
}

// The vectors the run-time takes over at start (division error, NMI, Ctrl-Break, DOS, Ctrl-C,
// critical error, the floating-point emulator's 34h-3Fh, the coprocessor's 75h), with what
// was installed before the program started.
static const uint8_t runtimeVectors[19] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
static InterruptHandler vectorsBeforeStart[19];

// The run-time's own handlers. Nothing raises these interrupts on the host (division errors,
// Ctrl-Break and critical errors are handled where they arise), so they only mark the table.
static void runtimeHandler() {}

void runtimeTakeOverVectors() {
    for (int i = 0; i < 19; ++i) {
        vectorsBeforeStart[i] = dosGetIntVec(runtimeVectors[i]);
        dosSetIntVec(runtimeVectors[i], runtimeHandler);
    }
}

void dosSwapVectors() {
    cpuDisableInterrupts();
    for (int i = 0; i < 19; ++i) {
        InterruptHandler current = dosGetIntVec(runtimeVectors[i]);
        dosSetIntVec(runtimeVectors[i], vectorsBeforeStart[i]);
        vectorsBeforeStart[i] = current;
    }
    cpuEnableInterrupts();
}

int16_t dosExec(const Text& program, const Text& commandLine) {
    char path[4096];
    std::string_view name = textView(program);
    if (name.empty()) return dosErrFileNotFound;
    if (name.front() == '/') {
        if (name.size() >= sizeof path) return dosErrFileNotFound;
        for (size_t i = 0; i < name.size(); ++i) path[i] = name[i];
        path[name.size()] = 0;
    } else if (!dosHostPath(name, path, sizeof path)) {
        return dosErrFileNotFound;
    }
    char arguments[256];
    std::string_view args = textView(commandLine);
    for (size_t i = 0; i < args.size(); ++i) arguments[i] = args[i];
    arguments[args.size()] = 0;
    platformActivity();
    int result = host->runProgram(path, arguments);
    platformActivity();
    return result < 0 ? dosErrFileNotFound : dosOk;
}
