// DOS memory blocks on the host: anonymous mappings, so a page is resident only once written.
#include "platform/pc/dos_memory.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/pc/dos_failure.h"

int16_t dosAllocate(size_t bytes, void*& block) {
    block = nullptr;
    void* mapped = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return dosNoteFailure(dosErrNotEnoughMemory, "(memory)", errno);
    block = mapped;
    return 0;
}

void dosFree(void* block, size_t bytes) {
    if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}
