#pragma once
// A word that is nearly one the program knows (a command, an option, a wire's suffix): one or
// two letters wrong, left out, added or swapped, as a typing hand makes them. For the hint a
// refusal gives ("did you mean attach?").

#include <string_view>

/// True when `typed` is not `known` but comes within the slips of a typing hand of it: one
/// for a word of up to four letters, two for a longer one; letters in either case.
bool nearMiss(std::string_view typed, std::string_view known);
/// The first of `known` (a null-terminated list) that `typed` is a near miss of; empty for none.
std::string_view nearMissOf(std::string_view typed, const char* const* known);
