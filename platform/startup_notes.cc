// The notes of the host options' reader: near misses, options given twice, the drop file's
// name and a mistyped command word.
#include "platform/startup_notes.h"

#include <unistd.h>

#include "platform/host/near_miss.h"
#include "platform/pc/machine.h"

std::string hostOptionHint(std::string_view name) {
    static const char* const names[] = {"--console",   "--console-dir", "--mono",    "--drive", "--com1",
                                        "--com2",      "--com3",        "--com4",    "--log",   "--sysop-level",
                                        "--drop-file", "--help",        "--version", nullptr};
    if (name.size() == 6 && name.starts_with("--com") && name[5] >= '0' && name[5] <= '9')
        return " (the serial ports are --com1 to --com4)";
    std::string_view near = nearMissOf(name, names);
    return near.empty() ? std::string() : " (did you mean " + std::string(near) + "?)";
}

// An option given again (--console=none in a script, --console=attach:PATH after it) replaces
// the one before. A drive is the same option only for the same letter.
void hostNoteRepeat(HostOptionsGiven& given, std::string_view option, HostOptions& options) {
    std::string key(option.substr(0, option.find('=')));
    if (key == "--drive" && option.size() >= 9) key += static_cast<char>(option[8] & ~0x20);  // its letter
    for (auto& [name, text] : given) {
        if (name != key) continue;
        if (text != option) options.replaced.push_back({std::string(option), text});
        text = std::string(option);
        return;
    }
    given.emplace_back(key, std::string(option));
}

bool hostParseDropFile(std::string_view value, HostOptions& options, std::string& error) {
    if (value.empty() || value.find_first_of("/\\:") != std::string_view::npos) {
        error = "--drop-file takes the drop file's name in the BBS directory (--drop-file=DORINFO2.DEF)";
        return false;
    }
    options.dropFile = std::string(value);
    return true;
}

// The first word is taken for the configuration file, as any other word is; the door's log
// line about a file that is not there asks whether the command was meant.
void hostNoteCommandNearMiss(const HostOptions& options) {
    static const char* const commands[] = {"check", "attach", "boards", "remove", "make", "export", "import", nullptr};
    if (options.arguments.size() < 2) return;
    std::string_view near = nearMissOf(options.arguments[1], commands);
    if (near.empty() || access(options.arguments[1], F_OK) == 0) return;
    programSetArgumentHint("did you mean kezboard " + std::string(near) + "?");
}
