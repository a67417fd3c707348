// The real entry: host options, the local console, the wires and signals, then the program.
#include "platform/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/attach/attach_client.h"
#include "platform/host/attach/attach_protocol.h"
#include "platform/host/attach/attach_socket.h"
#include "platform/host/host_posix.h"
#include "platform/host/log_sink.h"
#include "platform/host/poll_set.h"
#include "platform/host/term/renderer.h"
#include "platform/host/wire/wire.h"
#include "platform/pc/console.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/startup_notes.h"

#ifndef KEZ_VERSION
// The value must be a string literal, because hostVersionText joins it to its neighbours at
// compile time. A build that leaves it undefined prints "0", which the test of -V does not accept:
// it wants three numbers with dots.
#define KEZ_VERSION "0"
#endif

// It ends in its own newline because platformMain prints it with fputs, which adds none.
const char* const hostVersionText = "kezboard (Kez Board List) " KEZ_VERSION "\n";

static const char usageText[] =
    "Usage: kezboard [host options] CONFIG [LOCAL]\n"
    "       kezboard check [--as=USER] [--no-drop-file] [host options] CONFIG [LOCAL]\n"
    "       kezboard attach [--console-dir=DIR] [PATH | N]\n"
    "       kezboard boards [--dir=DIR] [--duplicates]\n"
    "       kezboard remove N... [--dir=DIR] [--duplicates] [--dry-run]\n"
    "       kezboard make N [--ansi] CONFIG\n"
    "       kezboard export --format=csv|json|html [--dir=DIR] [-o FILE]\n"
    "       kezboard import --format=csv|json FILE [--dir=DIR] [--dry-run]\n"
    "\n"
    "The door for one caller: CONFIG is its configuration file; LOCAL logs on at the\n"
    "local keyboard without a drop file (\"local\" in lower case: with the sysop's\n"
    "menu). \"check\" reads the set-up as the door would, without a caller, and says\n"
    "what is wrong (see kezboard check --help). \"attach\" is the sysop's attach\n"
    "client: without PATH it lists the doors with a socket in DIR; with PATH (or N:\n"
    "DIR/nodeN.sock) it shows that door's screen and takes the sysop's keys (Ctrl-]\n"
    "then q detaches). The last five are the sysop's commands for the board list of\n"
    "DIR (default: here): list it numbered, remove boards by number or repeated\n"
    "phone (into kezboard.del), make bulletin N as Make does, export it for other\n"
    "programs and the web, import boards from CSV or JSON.\n"
    "\n"
    "Host options (taken out before the door reads its command line):\n"
    "  --console=auto|tty|none  the local screen and keyboard: auto = this terminal\n"
    "                           when standard input and output are one and no port\n"
    "                           uses them; tty = the controlling terminal\n"
    "                           (/dev/tty); none = no local screen (its messages go\n"
    "                           to standard error)\n"
    "  --console=attach[:PATH]  no local screen: the sysop's console is the Unix\n"
    "                           socket PATH, for 'kezboard attach PATH' (%N in PATH:\n"
    "                           the node number, else the process id; no PATH:\n"
    "                           DIR/node%N.sock)\n"
    "  --console-dir=DIR        the directory of attach sockets (default:\n"
    "                           $XDG_RUNTIME_DIR/kezboard, else /tmp/kezboard-UID)\n"
    "  --mono                   a monochrome adapter (video mode 7)\n"
    "  --drive=X:DIR            drive letter X stands for host directory DIR\n"
    "                           (default: /)\n"
    "  --com1=WIRE ... --com4=WIRE\n"
    "                           connects a serial port to a host wire: stdio, fd:N,\n"
    "                           listen:[HOST:]PORT, connect:HOST:PORT or a serial\n"
    "                           device such as /dev/ttyUSB0; then, in any order,\n"
    "                           ,telnet or ,raw (listen and fd: telnet, the others\n"
    "                           raw) and the caller's character set: ,cp437 (the\n"
    "                           default), ,utf8 for a terminal that speaks UTF-8,\n"
    "                           ,charset=auto to ask the terminal, or ,input=utf8\n"
    "                           for UTF-8 typing and CP437 output (a BBS converts it)\n"
    "  --log=FILE               appends a line per event (start, boards saved, Make,\n"
    "                           wiring mismatches, the end and its reason) to FILE;\n"
    "                           without it the lines go to standard error when there\n"
    "                           is no local screen\n"
    "  --sysop-level=N          callers of security level N and above are the sysop;\n"
    "                           sysdat1.dat is then not read\n"
    "  --drop-file=NAME         the drop file's name in the BBS directory, read as\n"
    "                           the BBS type's (DORINFO2.DEF on node 2 for RBBS)\n"
    "  -h, --help               shows this text\n"
    "  -V, --version            shows the name and version\n"
    "  --                       ends the host options\n"
    "\n"
    "Exit codes: 0 every ordinary end (Q, F9, time up, a hang-up, SIGHUP, a start-up\n"
    "error); 1 a wire, terminal or log that cannot be opened; 2 a wrong host option\n"
    "or a refused console; 2-5, 100, 101, 106, 150+ a run-time error; 143 SIGTERM;\n"
    "255 Ctrl-C. The manual page kezboard(1) has the rest.\n";

// Signals only leave a request; the program acts on it at its next call into the platform.
static void onHangup(int) {
    platformRequestHangup();
    pollSetWake();
}
static void onTerminate(int) {
    platformRequestTerminate();
    pollSetWake();
}
static void onInterrupt(int) {
    platformRequestBreak();
    pollSetWake();
}
static void onCommandInterrupt(int) {
    platformRequestInterrupt();
    pollSetWake();
}

void platformTakeSignals(bool restart) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);  // a caller who hangs up is seen as a lost carrier
    struct Handler {
        int signal;
        void (*handler)(int);
    };
    // Ctrl-C in a command's shell is the shell's: no "^C" of the PC's in its output.
    void (*interrupt)(int) = restart ? onInterrupt : onCommandInterrupt;
    for (Handler h : {Handler{SIGHUP, onHangup}, Handler{SIGTERM, onTerminate}, Handler{SIGINT, interrupt}}) {
        struct sigaction action {};
        action.sa_handler = h.handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = restart ? SA_RESTART : 0;
        sigaction(h.signal, &action, nullptr);
    }
}

// Set once the --log file is open. Until then fail writes to standard error alone; afterwards it
// also writes to the log, and platformMain no longer sends log lines to standard error.
static bool logToFile = false;

// A host that cannot run the program: the reason on standard error, and in the log when
// --log names one.
[[noreturn]] static void fail(int code, const std::string& message) {
    // The message is an argument and not the format, so a '%' in a path or option prints as it
    // stands.
    std::fprintf(stderr, "kezboard: %s\n", message.c_str());
    if (logToFile) logSinkWrite("end, exit code " + std::to_string(code) + ": ", message, false);
    std::exit(code);
}

// The attach console's socket: PATH as given, or node%N.sock in the console directory (the
// default one is made when missing).
static void configureAttach(const HostOptions& options) {
    std::string path = options.attachPath;
    if (path.empty()) {
        char directory[512], error[640];
        if (options.consoleDir.empty())
            attachDefaultDirectory(directory, sizeof directory);
        else
            std::snprintf(directory, sizeof directory, "%s", options.consoleDir.c_str());
        if (!attachCheckDirectory(directory, options.consoleDir.empty(), error, sizeof error))
            fail(2, std::string("--console=attach: ") + error);
        path = std::string(directory) + "/node%N.sock";
    }
    attachConfigure(path);
    // A socket's directory is checked at start as the default one is (and again as the socket
    // is made); one that depends on the node waits for it.
    char error[640];
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.substr(0, slash).find("%N") == std::string::npos) {
        char real[4096], name[128];
        int directory = attachOpenSocketDirectory(path.c_str(), real, name, sizeof name, error, sizeof error);
        if (directory < 0) fail(2, "--console=attach:" + path + ": " + error);
        close(directory);
    }
    // A door that waits for its caller is listed, and can be attached to, while it waits.
    if (wireWaitsAtOpen() && !attachListenEarly(error, sizeof error))
        fail(2, "--console=attach:" + path + ": " + error);
}

// A signal (or Ctrl-C) came while start-up waited for a wire: the door ends as at any wait,
// with the end line and the signal's exit code, before its program ran.
static void endOnRequest(const HostOptions& options, bool quietStandardError) {
    bool screen =
        options.console == ConsoleChoice::tty || (options.console == ConsoleChoice::automatic && isatty(STDIN_FILENO) &&
                                                  isatty(STDOUT_FILENO) && !wireUsesStdio());
    if (!logToFile && !screen && !quietStandardError) logSinkUseStandardError();
    posixHostInstall(nullptr, -1, quietStandardError);
    platformPollSlow();  // acts on the request: it does not return
}

void platformMain(int argc, char** argv, void (*body)()) {
    const bool listCommand = hostListCommandOptions() != nullptr;
    HostOptions options;
    std::string error;
    if (!hostParseOptions(argc, argv, options, error)) {
        // A --log that opens gets the refusal too: the BBS that started the door shows no
        // standard error to the sysop.
        char reason[512] = "";
        if (!options.log.empty() && logSinkOpen(options.log.c_str(), reason, sizeof reason)) logToFile = true;
        fail(2, error + " (see --help)");
    }
    if (options.help || options.version) {
        std::fputs(options.help ? usageText : hostVersionText, stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    if (!options.log.empty()) {
        char reason[512] = "";
        if (!logSinkOpen(options.log.c_str(), reason, sizeof reason)) fail(1, reason);
        logToFile = true;
    }
    if (options.sysopLevelGiven) programSetSysopLevel(options.sysopLevel);
    if (!options.dropFile.empty()) programSetDropFileName(options.dropFile);
    for (const HostOptions::Drive& drive : options.drives) dosMapDrive(drive.letter, drive.directory);
    for (int port = 0; port < 4; ++port) {
        if (!options.comGiven[port]) continue;
        char reason[640] = "";
        if (!wireConfigure(port + 1, options.com[port], reason, sizeof reason))
            fail(2, "--com" + std::to_string(port + 1) + "=" + options.com[port] + ": " + reason);
    }

    // Signals are taken from here on: the wires' waits as they open end on them.
    pollSetWakeOpen();
    platformTakeSignals(!listCommand);
    if (listCommand) options.console = ConsoleChoice::none;  // a command prints lines, it draws no screen
    if (options.console == ConsoleChoice::attach) configureAttach(options);
    consoleReset(options.mono);
    hardwareReset();
    programSetArguments(static_cast<int>(options.arguments.size()), options.arguments.data());
    if (!listCommand) hostNoteCommandNearMiss(options);

    char reason[256] = "";
    bool opened = wireOpenAll(reason, sizeof reason);
    if (platformRequestPending()) endOnRequest(options, wireStandardErrorIsCaller());
    if (!opened) fail(1, reason);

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
        // Under a BBS that runs its doors on a pseudo-terminal, the controlling terminal is
        // the caller's line: the local screen would be drawn into what the caller receives.
        if (wireUsesStdio() && (wireSameTerminal(STDIN_FILENO, tty) || wireSameTerminal(STDOUT_FILENO, tty))) {
            std::string stdioWire = "--comN=stdio";
            for (int port = 1; port <= 4; ++port) {
                char text[64];
                if (wireDescribe(port, text, sizeof text) &&
                    std::string_view(text).find("=stdio") != std::string_view::npos)
                    stdioWire = text;
            }
            wireCloseAll();
            fail(2,
                 "--console=tty: the controlling terminal is the caller's line (standard input and output, wired by " +
                     stdioWire + "), so the local screen would reach the caller; run with --console=none");
        }
        in = fdopen(tty, "r");
        out = in ? fdopen(ttyOut, "w") : nullptr;
        if (!out) {
            wireCloseAll();
            fail(1, std::string("cannot use the terminal /dev/tty: ") + std::strerror(errno));
        }
        childTerminal = tty;
    }
    if (out && !rendererStart(nullptr, in, out, options.mono, error)) {
        wireCloseAll();
        fail(1, error + " (--console=none runs without it)");
    }
    if (out && !rendererTerminalFits(error)) {  // too small: the door runs as with --console=none
        rendererStop(false);
        std::fprintf(stderr, "kezboard: %s; the door runs without it\n", error.c_str());
        in = out = nullptr;
        childTerminal = -1;
    }
    if (out && rendererTakeShortNotice()) logSinkWrite(rendererShortTerminalNotice, {}, false);
    // Nobody watches a screen: the sysop reads standard error, unless it is the caller's line.
    bool quietStandardError = wireStandardErrorIsCaller();
    if (!logToFile && !out && !quietStandardError && !listCommand) logSinkUseStandardError();
    wireSetConsoleTerminal(in ? fileno(in) : -1);
    posixHostInstall(out, childTerminal, quietStandardError);
    if (listCommand) posixEchoToStandardOutput();
    programRun(body);
}

void platformListCommandMain(int argc, char** argv, void (*body)(), const char* const* programOptions) {
    // A command stops on a signal wherever it is, from its first instruction on: a request
    // that comes before the program runs ends it at its first call point, one that comes in a
    // blocked read or write (a pipe, a FIFO) interrupts it.
    platformTakeSignals(false);
    hostSetListCommandOptions(programOptions);
    platformMain(argc, argv, body);
}

void platformAttachClientMain(int argc, char** argv) { std::exit(attachClientMain(argc, argv)); }

std::string_view platformCommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") return {};
        if (argument.starts_with("--")) continue;
        return argument;
    }
    return {};
}
