// A bare program that wakes up every 50 ms (or every argv[1] ms) and does nothing else, the
// reference for the door's CPU and wake-ups while it idles. Runs until it is killed.
#include <poll.h>

#include <cstdlib>

int main(int argc, char** argv) {
    int intervalMs = argc > 1 ? std::atoi(argv[1]) : 50;
    for (;;) poll(nullptr, 0, intervalMs);
}
