#pragma once
// The host options: what the command line asks of the host (console, drives, wires, log,
// sysop level, drop file), taken out before the program reads its own arguments.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

/// A list command's own options (a null-ended list of names, or none): hostParseOptions
/// leaves them, its short options and a lone "--" among the program's arguments for it.
void hostSetListCommandOptions(const char* const* names);
/// The list command's options given to hostSetListCommandOptions, or null for the door.
const char* const* hostListCommandOptions();
