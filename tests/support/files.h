#pragma once
// Files and temporary directories for tests and for the programs beside them (benchmarks,
// fuzz targets). No GoogleTest here: test_support.h adds what needs it.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

/// Writes exactly these bytes as the whole file at path, creating its directories (a directory
/// that cannot be made throws, as std::filesystem does); false when the file could not be
/// written whole.
bool writeFile(const std::string& path, std::string_view bytes);
/// The whole file at path; empty when it cannot be read.
std::string readFile(const std::string& path);
/// Lines joined with CR LF, each one ended by it.
std::string lines(std::initializer_list<std::string_view> list);
/// A new empty directory /tmp/kez-<tag>-XXXXXX (its links resolved, so that it compares with
/// the host's current directory); an empty path when none could be made.
std::filesystem::path makeTempDirectory(std::string_view tag);
