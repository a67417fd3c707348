#pragma once
// The steps of `kezboard check` and their lines, shared by its two files: setup_check.cc
// (the door's start-up: configuration, drop file, wiring, caller, sysop level) and
// check_files.cc (the files the door writes: the board list and the display directory).

#include <cstdint>

#include "platform/pc/text.h"

enum CheckStep : uint8_t {
    configStep,
    dropFileStep,
    wiringStep,
    callerStep,
    sysopStep,
    boardListStep,
    displayStep,
    checkSteps
};

/// One line, "NAME: what", for the step; a problem counts toward the result.
void checkReport(CheckStep step, const Text& what, bool problem);
void checkAppendNumber(Text& text, int32_t n);
/// " (host /srv/bbs/BBS/display)" for a DOS path; a relative one is in the current directory.
void checkAppendHostPath(Text& text, const Text& dosPath);

/// The board list in the door's directory: its boards and lines, and whether this user can
/// write it (or make it, when there is none yet).
void checkBoardList();
/// The display directory Make writes into: there, and this user can make files in it.
void checkDisplayDirectory();
