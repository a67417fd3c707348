#pragma once
// The phones of the boards, for the commands that look for repeats: a hash table that grows
// with what it holds (16 bytes a slot, at most three in four used), in DOS memory blocks
// whose pages are taken only as they are written.

#include <cstdint>
#include <string_view>

/// The phone field of a list line (columns 33-46), as a key: the digits of a field in the
/// Add form's "(ddd) ddd-dddd" form, else a hash of the field's 14 characters. 0 for a line
/// too short to hold one.
uint64_t phoneKey(std::string_view line);

/// Makes room for `count` phones at once (a list's boards, from its size), so the table is
/// not built again as it fills.
void phoneTableReserve(uint64_t count);
/// The value kept with key (0 for a key new to the table), for the caller to set.
uint64_t& phoneSlot(uint64_t key);
/// The value kept with key, or nullptr when the table does not hold it.
uint64_t* phoneFind(uint64_t key);
/// The phones held.
uint64_t phoneCount();
