#pragma once
// DOS memory blocks (functions 48h and 49h) for a program's tables that grow with the data it
// reads: a block is zero-filled and takes the host's pages only as they are first written.
// Results are DOS error codes (0 = success).

#include <cstddef>
#include <cstdint>

/// DOS error 8: not enough memory for the block.
constexpr int16_t dosErrNotEnoughMemory = 8;

/// Allocates a zero-filled block of `bytes` (at least 1).
int16_t dosAllocate(size_t bytes, void*& block);
/// Frees a block dosAllocate gave, of the size it was asked for; null is left alone.
void dosFree(void* block, size_t bytes);
