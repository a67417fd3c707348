#pragma once
// The DOS environment and program execution, for the sysop's shell.

#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

/// The value of an environment variable; empty when unset. COMSPEC is always set, as under
/// DOS: when the host has none, it names the host's shell ($SHELL, else /bin/sh).
Text dosGetEnv(std::string_view name);

/// Exchanges the interrupt vectors that the run-time took over at start (00h, 02h, 1Bh,
/// 21h, 23h, 24h, 34h-3Fh, 75h) with the saved ones.
void dosSwapVectors();

/// DOS function 4B00h: runs `program` with `commandLine` and the door's environment, with
/// the terminal in its normal mode, and waits for it. Returns a DOS error code.
int16_t dosExec(const Text& program, const Text& commandLine);
