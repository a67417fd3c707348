#pragma once
// What the sysop reads in the log beside a start-up error: the file's DOS and host paths,
// what the host says stands in the way and what to do; the BBS type line's mistake. Each
// only looks and says: none ends the program, so a check of the set-up can use them too.

#include <cstddef>
#include <string_view>

#include "platform/pc/text.h"

/// The capacity of doorPathWithHost's text: a DOS path and a host path.
constexpr size_t doorPathTextCapacity = 8704;
/// The capacity a diagnosis line needs: the paths and the words around them.
constexpr size_t doorDiagnosisCapacity = 20480;

/// One line about the file `what` ("drop file", "configuration file") at DOS path `path`,
/// opened for reading (readWrite: and writing): "WHAT PATH (HOST PATH): PROBLEM; WHAT TO DO",
/// where whenMissing says what to do when it is not there (a drive's host directory is
/// added for a DOS path with a drive), or "WHAT PATH (HOST PATH): ok". True when something
/// stands in the way.
bool doorDiagnoseFile(std::string_view what, const Text& path, bool readWrite, std::string_view whenMissing, char* line,
                      size_t capacity);
/// One line about line 1 of configuration file `configName`, the BBS type, when it is none of
/// the types the door reads: the valid types, and a blank or tab around the keyword that
/// makes it invalid. False, with the line untouched, for a valid type.
bool doorDiagnoseBbsType(const Text& configName, const Text& typeLine, char* line, size_t capacity);
/// "PATH (HOST PATH)": a DOS path and the host path it names, for a log line about the file.
void doorPathWithHost(const Text& path, char* text, size_t capacity);
/// doorDiagnoseFile's line into the log.
void doorLogFileProblem(std::string_view what, const Text& path, bool readWrite, std::string_view whenMissing);
/// Logs one line when the DOS name `path` stands for more than one host file, names that differ
/// only in case (KEZBOARD.LST and kezboard.lst, DOOR.SYS and door.sys): the one the door uses
/// and the others it leaves alone. True when it did.
bool doorLogCaseTwins(std::string_view what, const Text& path);
/// How many such lines the run has logged (for the check's count).
int doorCaseTwinsLogged();
/// Part of doorReset: none logged.
void diagnosisReset();
