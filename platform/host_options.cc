// The host options read from the command line.
#include "platform/host_options.h"

#include "platform/startup_notes.h"

// An option that names a file or directory: its value into out, or the hint when it has none.
static bool takeName(std::string_view value, const char* hint, std::string& out, std::string& error) {
    if (value.empty()) {
        error = hint;
        return false;
    }
    out = std::string(value);
    return true;
}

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
        else if (value == "attach" || value.starts_with("attach:")) {
            options.console = ConsoleChoice::attach;
            options.attachPath = std::string(value.substr(value == "attach" ? 6 : 7));
            if (value != "attach" && options.attachPath.empty()) {
                error = "--console=attach: takes a socket path (or none: --console=attach)";
                return false;
            }
        } else {
            error = "--console takes auto, tty, none or attach[:PATH]";
            return false;
        }
        return true;
    }
    if (name == "--console-dir")
        return takeName(value, "--console-dir takes a directory (--console-dir=/run/kezboard)", options.consoleDir,
                        error);
    if (name == "--mono" || name == "--help" || name == "--version") {
        if (hasValue) {
            error = std::string(name) + " takes no value";
            return false;
        }
        (name == "--mono" ? options.mono : name == "--help" ? options.help : options.version) = true;
        return true;
    }
    if (name == "--log") return takeName(value, "--log takes a file (--log=/var/log/kezboard.log)", options.log, error);
    if (name == "--drop-file") return hostParseDropFile(value, options, error);
    if (name == "--sysop-level") {
        // A level as sysdat1.dat holds it: a signed 16-bit number.
        bool negative = value.starts_with("-");
        std::string_view digits = negative ? value.substr(1) : value;
        long level = 0;
        bool ok = !digits.empty() && digits.size() <= 5;
        for (size_t i = 0; ok && i < digits.size(); ++i) {
            if (digits[i] < '0' || digits[i] > '9') ok = false;
            level = level * 10 + (digits[i] - '0');
        }
        if (negative) level = -level;
        if (!ok || level < -32768 || level > 32767) {
            error = "--sysop-level takes a security level from -32768 to 32767";
            return false;
        }
        options.sysopLevelGiven = true;
        options.sysopLevel = static_cast<int16_t>(level);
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
    error = "unknown option '" + std::string(option) + "'" + hostOptionHint(name);
    return false;
}

// A list command (platformListCommandMain): its own options, left to it.
static const char* const* listCommandOptions = nullptr;

void hostSetListCommandOptions(const char* const* names) { listCommandOptions = names; }

const char* const* hostListCommandOptions() { return listCommandOptions; }

static bool isListCommandOption(std::string_view argument) {
    if (listCommandOptions == nullptr) return false;
    std::string_view name = argument.substr(0, argument.find('='));
    for (const char* const* option = listCommandOptions; *option; ++option)
        if (name == *option) return true;
    return false;
}

bool hostParseOptions(int argc, const char* const* argv, HostOptions& options, std::string& error) {
    options.arguments.clear();
    options.replaced.clear();
    HostOptionsGiven given;
    options.arguments.push_back(argc > 0 && argv[0] ? argv[0] : "kezboard");
    // The first mistake is the one told; the options after it are still read, so that a
    // --log given with it gets the line.
    bool ok = true;
    std::string mistake;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            if (listCommandOptions) options.arguments.push_back(argv[i]);  // the command's own end of options
            continue;
        }
        if (!optionsEnded && isListCommandOption(argument)) {
            options.arguments.push_back(argv[i]);
            continue;
        }
        if (!optionsEnded && argument.starts_with("--")) {
            if (parseOption(argument, options, mistake)) {
                hostNoteRepeat(given, argument, options);
                continue;
            }
            // A command tells its own user which of its options is wrong.
            if (listCommandOptions && mistake.starts_with("unknown option")) {
                options.arguments.push_back(argv[i]);
                continue;
            }
            if (ok) {
                ok = false;
                error = mistake;
            }
            continue;
        }
        if (!optionsEnded && (argument == "-h" || argument == "-V")) {
            (argument == "-h" ? options.help : options.version) = true;
            continue;
        }
        // A command's own short options and numbers (-o FILE, bulletin -1) are its to read.
        if (!optionsEnded && listCommandOptions && argument.starts_with("-")) {
            options.arguments.push_back(argv[i]);
            continue;
        }
        // Any other word with a "-" in front is an option mistyped (-v for -V), never the
        // configuration file: a file of such a name is given after "--".
        if (!optionsEnded && argument.starts_with("-")) {
            if (ok) {
                ok = false;
                error = "unknown option '" + std::string(argument) + "'";
            }
            continue;
        }
        options.arguments.push_back(argv[i]);
    }
    return ok;
}
