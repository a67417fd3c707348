#pragma once
// What the host options' reader notes beside the options it takes: the option a near miss
// meant (--drvie: --drive), an option given again (the last one counts; the check says so),
// the drop file's name, and a first word that is nearly a command word (kezboard atach).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_options.h"

/// " (did you mean --drive?)" for a near miss of a host option's name, else "".
std::string hostOptionHint(std::string_view name);

/// The options given so far, each by its name (a drive by its letter) with its text.
using HostOptionsGiven = std::vector<std::pair<std::string, std::string>>;
/// Notes `option`; when one of its name came before with another text, the pair goes into
/// options.replaced.
void hostNoteRepeat(HostOptionsGiven& given, std::string_view option, HostOptions& options);

/// --drop-file=NAME: a name in the BBS directory, which stays the configuration's (no
/// directory, no drive). False, with the reason, otherwise.
bool hostParseDropFile(std::string_view value, HostOptions& options, std::string& error);

/// When the program's first argument names no file and is nearly one of the binary's command
/// words, the hint programArgumentHint gives the door's log line ("did you mean kezboard
/// attach?").
void hostNoteCommandNearMiss(const HostOptions& options);
