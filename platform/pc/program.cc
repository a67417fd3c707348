// Program start and end: the command line, the exit handler, exit codes and the fatal
// run-time error report.
#include "platform/pc/program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/pc/line.h"
#include "platform/pc/machine.h"

static std::vector<std::string> arguments{"kezboard"};
static void (*exitHandler)() = nullptr;
static bool ending = false;
static int nodeNumber = -1;
static int controllingLine = 0;

void programSetArguments(int argc, const char* const* argv) {
    arguments.clear();
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    if (arguments.empty()) arguments.emplace_back("kezboard");
}

int paramCount() { return static_cast<int>(arguments.size()) - 1; }

Text paramStr(int index) {
    if (index < 0 || index >= static_cast<int>(arguments.size())) return Text{};
    return textOf(arguments[static_cast<size_t>(index)]);
}

void programSetNode(int node) { nodeNumber = node; }

int programNode() { return nodeNumber; }

void programSetExitHandler(void (*handler)()) { exitHandler = handler; }

void programReset() {
    exitHandler = nullptr;
    ending = false;
    nodeNumber = -1;
    controllingLine = 0;
    platformClearRequests();
}

bool programEnding() { return ending; }

void programSetControllingLine(int port) { controllingLine = port >= 1 && port <= 4 ? port : 0; }

void lineHungUp(int port) {
    if (port != 0 && port == controllingLine) platformRequestHangup();
}

[[noreturn]] static void endProgram(int code, const char* report) {
    if (!ending) {
        ending = true;
        if (exitHandler) exitHandler();
    }
    host->release();
    if (report) host->standardOutput(report);
    host->terminate(code);
    std::abort();  // terminate does not return
}

void programExit(int code) { endProgram(code, nullptr); }

// The place of the error as segment:offset, after the DOS run-time's report: the segment
// names the source file, the offset its line, so a report can be traced to the code.
static uint16_t fileSegment(const char* file) {
    uint32_t hash = 2166136261u;
    for (const char* p = file; *p; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
    return static_cast<uint16_t>(hash ^ (hash >> 16));
}

void runtimeError(int16_t code, const char* file, unsigned line) {
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03u at %04X:%04X.\r\n",
                  static_cast<unsigned>(static_cast<uint16_t>(code)) % 1000u, static_cast<unsigned>(fileSegment(file)),
                  line & 0xFFFFu);
    endProgram(static_cast<uint16_t>(code), report);
}

void programRun(void (*body)()) {
    ending = false;
    runtimeTakeOverVectors();
    body();
    programExit(0);
}
