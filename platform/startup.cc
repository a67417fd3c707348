// The real entry: host options, the local console, the wires and signals, then the program.
#include "platform/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_posix.h"
#include "platform/host/renderer.h"
#include "platform/host/wire.h"
#include "platform/pc/console.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

static const char usageText[] =
    "Usage: kezboard [host options] CONFIG [LOCAL]\n"
    "\n"
    "Host options (taken out before the door reads its command line):\n"
    "  --console=auto|tty|none  the local screen and keyboard: auto = this terminal when\n"
    "                           standard input and output are one and no port uses them;\n"
    "                           tty = the controlling terminal (/dev/tty); none = no local\n"
    "                           screen (its messages go to standard error)\n"
    "  --mono                   a monochrome adapter (video mode 7)\n"
    "  --drive=X:DIR            drive letter X stands for host directory DIR (default: /)\n"
    "  --com1=WIRE ... --com4=WIRE\n"
    "                           connects a serial port to a host wire: stdio,\n"
    "                           fd:N, listen:[HOST:]PORT, connect:HOST:PORT or a\n"
    "                           serial device such as /dev/ttyUSB0; add ,telnet or\n"
    "                           ,raw to choose the protocol (listen and fd: telnet),\n"
    "                           and ,utf8 for a caller whose terminal speaks UTF-8\n"
    "                           (,charset=auto asks the terminal; ,cp437 by default)\n"
    "  --help                   shows this text\n"
    "  --                       ends the host options\n";

static bool parseOption(std::string_view option, HostOptions& options, std::string& error) {
    std::string_view name = option;
    std::string_view value;
    bool hasValue = false;
    size_t equals = option.find('=');
    if (equals != std::string_view::npos) {
        name = option.substr(0, equals);
        value = option.substr(equals + 1);
        hasValue = true;
    }
    if (name == "--console") {
        if (value == "auto")
            options.console = ConsoleChoice::automatic;
        else if (value == "tty")
            options.console = ConsoleChoice::tty;
        else if (value == "none")
            options.console = ConsoleChoice::none;
        else {
            error = "--console takes auto, tty or none";
            return false;
        }
        return true;
    }
    if (name == "--mono" || name == "--help") {
        if (hasValue) {
            error = std::string(name) + " takes no value";
            return false;
        }
        (name == "--mono" ? options.mono : options.help) = true;
        return true;
    }
    if (name == "--drive") {
        char letter = value.empty() ? 0 : value[0];
        bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
        if (!isLetter || value.size() < 3 || value[1] != ':') {
            error = "--drive takes a drive letter, a colon and a directory (--drive=C:/srv/bbs)";
            return false;
        }
        options.drives.push_back({static_cast<char>(letter & ~0x20), std::string(value.substr(2))});
        return true;
    }
    if (name.size() == 6 && name.starts_with("--com") && name[5] >= '1' && name[5] <= '4') {
        if (!hasValue) {
            error = std::string(name) + " takes a wire (" + std::string(name) + "=WIRE)";
            return false;
        }
        int port = name[5] - '1';
        options.com[port] = std::string(value);
        options.comGiven[port] = true;
        return true;
    }
    error = "unknown option '" + std::string(option) + "'";
    return false;
}

bool hostParseOptions(int argc, const char* const* argv, HostOptions& options, std::string& error) {
    options.arguments.clear();
    options.arguments.push_back(argc > 0 && argv[0] ? argv[0] : "kezboard");
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.starts_with("--")) {
            if (!parseOption(argument, options, error)) return false;
            continue;
        }
        options.arguments.push_back(argv[i]);
    }
    return true;
}

// Signals only leave a request; the program acts on it at its next call into the platform.
static void onHangup(int) { platformRequestHangup(); }
static void onTerminate(int) { platformRequestTerminate(); }
static void onInterrupt(int) { platformRequestBreak(); }

static void installSignalHandlers() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);  // a caller who hangs up is seen as a lost carrier
    struct Handler {
        int signal;
        void (*handler)(int);
    };
    for (Handler h : {Handler{SIGHUP, onHangup}, Handler{SIGTERM, onTerminate}, Handler{SIGINT, onInterrupt}}) {
        struct sigaction action {};
        action.sa_handler = h.handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(h.signal, &action, nullptr);
    }
}

[[noreturn]] static void fail(int code, const std::string& message) {
    std::fprintf(stderr, "kezboard: %s\n", message.c_str());
    std::exit(code);
}

void platformMain(int argc, char** argv, void (*body)()) {
    HostOptions options;
    std::string error;
    if (!hostParseOptions(argc, argv, options, error)) fail(2, error + " (see --help)");
    if (options.help) {
        std::fputs(usageText, stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    for (const HostOptions::Drive& drive : options.drives) dosMapDrive(drive.letter, drive.directory);
    for (int port = 0; port < 4; ++port) {
        if (!options.comGiven[port]) continue;
        char reason[256] = "";
        if (!wireConfigure(port + 1, options.com[port], reason, sizeof reason))
            fail(2, "--com" + std::to_string(port + 1) + "=" + options.com[port] + ": " + reason);
    }

    consoleReset(options.mono);
    hardwareReset();
    programSetArguments(static_cast<int>(options.arguments.size()), options.arguments.data());

    char reason[256] = "";
    if (!wireOpenAll(reason, sizeof reason)) fail(1, reason);

    FILE* in = nullptr;
    FILE* out = nullptr;
    int childTerminal = -1;
    if (options.console == ConsoleChoice::automatic) {
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !wireUsesStdio()) {
            in = stdin;
            out = stdout;
        }
    } else if (options.console == ConsoleChoice::tty) {
        int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        int ttyOut = tty >= 0 ? fcntl(tty, F_DUPFD_CLOEXEC, 3) : -1;
        if (ttyOut < 0) {
            wireCloseAll();
            fail(1, std::string("cannot open the terminal /dev/tty: ") + std::strerror(errno));
        }
        in = fdopen(tty, "r");
        out = fdopen(ttyOut, "w");
        childTerminal = tty;
    }
    if (out && !rendererStart(nullptr, in, out, options.mono, error)) {
        wireCloseAll();
        fail(1, error + " (--console=none runs without it)");
    }
    posixHostInstall(out, childTerminal);
    installSignalHandlers();
    programRun(body);
}
