#pragma once
// What the drop-file readers share (drop_files.cc: the text formats; pcboard_sys.cc:
// PCBOARD.SYS and USERS): the file's path in the drop-file directory, the names --drop-file
// gives, the messages and the log lines beside them. Inside door/session only.

#include <string_view>

#include "platform/pc/text.h"

/// "ERROR: " + the drop-file directory upper-cased + second (the message's two texts), then
/// the program ends with the start-up error.
[[noreturn]] void dropFileError(std::string_view first, std::string_view second);
/// The drop-file directory followed by name.
Text dropFilePath(std::string_view name);
/// The log line beside a "not found" or "opening" message: where the host looked and what
/// stands in the way.
void logDropFileProblem(std::string_view name, bool readWrite);
/// "drop file C:\BBS\door.sys (/srv/bbs/BBS/door.sys): " and rest, in the log.
void logDropFileLine(std::string_view name, const char* rest);

/// The file a reader reads: its format's names, or the one --drop-file gives for all three.
struct DropFileNames {
    Text test, open, message;
};
DropFileNames namesOf(std::string_view testName, std::string_view openName, std::string_view messageName);
/// name followed by `after`: the second text of a message ("DORINFO2.DEF" + " not found!").
Text messageText(const Text& name, std::string_view after);
