// Placeholder until the serial wires are built: no port is wired.
#include "platform/wire.h"

// Configuring a wire fails with a message, while opening succeeds and polling reports zero
// descriptors.
bool wireConfigure(int, std::string_view, char* error, size_t capacity) {
    if (capacity > 0) {
        const char message[] = "serial wires are not available yet";
        // The size includes the terminator; with capacity 8, n is 8 and the caller gets "serial "
        // plus the zero.
        size_t n = sizeof message < capacity ? sizeof message : capacity;
        for (size_t i = 0; i < n; ++i) error[i] = message[i];
        error[n - 1] = 0;
    }
    return false;
}
bool wireUsesStdio() { return false; }
bool wireOpenAll(char*, size_t) { return true; }
int wirePollFds(pollfd*, int) { return 0; }
void wirePollDone(const pollfd*, int) {}
void wireFlushAll() {}
void wireCloseAll() {}
