#pragma once
// The configuration file named on the command line, and the local logon.

#include "platform/pc/text.h"

/// Reads the configuration file into the session, then runs the local logon or the drop-file
/// reader of the BBS type. Ends the program with a message on any error.
void doorReadConfig();
/// The first part of doorReadConfig: the configuration file's five lines into the session.
void doorReadConfigFile();
/// Line 1 of the configuration file as doorReadConfigFile read it (not upper-cased).
const Text& doorConfigTypeLine();
/// True when the command line asks for the local logon (argument 2 "LOCAL" in any case).
bool doorLocalLogonAsked();
/// The second part of doorReadConfig without a local logon: the BBS type's drop file.
void doorReadDropFile();
/// The BBS type of this run: line 1 of the configuration file, upper-cased (empty after a
/// local logon, which reads no drop file).
const Text& doorBbsType();
/// Every "a" to "z" becomes its capital; nothing else changes.
Text doorUpperCase(const Text& text);
/// Ends a directory path with "\" unless it already ends in one (an empty path becomes "\").
void doorAddBackslash(Text& directory);
/// Writes a start-up error on the local console (two BELs, character 254, a blank, the
/// text, a line end) and ends the program with exit code 0.
[[noreturn]] void doorStartupError(const Text& message);
/// The message of the start-up error the program is ending with; empty when there is none.
const Text& doorStartupErrorMessage();
/// Part of doorReset: no BBS type.
void configReset();
