#pragma once
// The program's real entry on the host.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The command word: the first word of the command line that is not an option ("" when there
/// is none, or when a lone "--" comes first). It chooses the program `kezboard` runs
/// (app/main.cc): "check", "attach", a list command, else the door.
std::string_view platformCommandWord(int argc, char** argv);

/// Takes the host options out of the command line (--console=auto|tty|none|attach[:PATH],
/// --console-dir=DIR, --mono, --drive=X:DIR, --com1= to --com4=, --log=FILE, --sysop-level=N,
/// --drop-file=NAME, --help or -h, --version or -V), sets up the host (terminal, wires, log), then runs body as
/// the DOS program. Does not return: the process ends with the program's exit code.
[[noreturn]] void platformMain(int argc, char** argv, void (*body)());

/// Runs body as a sysop's list command of the same program: as platformMain, but without a
/// local screen, with the console's lines on standard output, the log only in the --log file,
/// and the options named in programOptions (and a lone "--") left among the program's
/// arguments for it to read.
[[noreturn]] void platformListCommandMain(int argc, char** argv, void (*body)(), const char* const* programOptions);

/// `kezboard attach ...`: the attach client, a program of the host's own (no emulated PC).
[[noreturn]] void platformAttachClientMain(int argc, char** argv);

/// Takes SIGHUP, SIGTERM and SIGINT as requests that the program's next call into the
/// platform acts on (and ignores SIGPIPE); platformMain does it before the wires open, a list
/// command and the check before anything else runs. restart false: a signal interrupts a
/// blocked read or write, whose loop acts on it.
void platformTakeSignals(bool restart = true);

/// Where the local screen and keyboard are (--console=); attach: a socket the sysop attaches to.
enum class ConsoleChoice { automatic, tty, none, attach };

/// The host options found on a command line, and the arguments left for the program.
struct HostOptions {
    ConsoleChoice console = ConsoleChoice::automatic;
    std::string attachPath;  // --console=attach:PATH ("" for the default directory's node%N.sock)
    std::string consoleDir;  // --console-dir=DIR
    bool mono = false;
    bool help = false;     // --help or -h
    bool version = false;  // --version or -V
    struct Drive {
        char letter;
        std::string directory;
    };
    std::vector<Drive> drives;  // in the order given
    std::string com[4];         // --com1= to --com4=, as given
    bool comGiven[4] = {false, false, false, false};
    std::string log;       // --log=FILE; empty when not given
    std::string dropFile;  // --drop-file=NAME; empty when not given
    bool sysopLevelGiven = false;
    int16_t sysopLevel = 0;              // --sysop-level=N
    std::vector<const char*> arguments;  // argv[0], then the program's own arguments
    struct Replaced {
        std::string option, before;  // an option given again, and the one it replaces
    };
    std::vector<Replaced> replaced;  // the last one given counts (the check says so)
};

/// Separates the host options from the program's arguments: options ("--" and a name, and
/// the short -h and -V) may stand anywhere; a lone "--" ends them. Returns false, with the reason in error, for an
/// unknown option or a malformed value.
bool hostParseOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

/// The name and version --version prints.
extern const char* const hostVersionText;
