// The host's one poll set: the registered sources, the wake pipe, and the one wait.
#include "platform/host/poll_set.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/monotonic.h"
#include "platform/pc/machine.h"

namespace {

constexpr int sourceCapacity = 8;
constexpr int fdCapacity = 48;

// The set keeps pointers alone, so a source must live until it is removed.
const PollSource* sources[sourceCapacity];
int sourceCount = 0;

// A signal's handler leaves its request and writes a byte here, so a wait that was about to
// sleep when the signal came ends at once all the same.
int wakePipe[2] = {-1, -1};

// The pipe is non-blocking, so the read fails once it is empty and ends the loop. Several wakes
// are thus taken in together and cost one early return.
void drainWakePipe() {
    char bytes[64];
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {}
}

// The shorter of two waits in milliseconds, -1 being no limit.
int sooner(int a, int64_t b) {
    if (b < 0) return a;
    // Cut to a day (86400000 ms) so that the value fits poll's int; a longer timer just gets a
    // wait that ends early.
    if (b > 24 * 3600 * 1000) b = 24 * 3600 * 1000;
    return a < 0 || b < a ? static_cast<int>(b) : a;
}

}  // namespace

void pollSetAdd(const PollSource* source) {
    for (int i = 0; i < sourceCount; ++i)
        if (sources[i] == source) return;
    if (sourceCount < sourceCapacity) sources[sourceCount++] = source;
}

void pollSetRemove(const PollSource* source) {
    for (int i = 0; i < sourceCount; ++i) {
        if (sources[i] != source) continue;
        // The later sources move down one place, which keeps the order they are served in.
        for (int j = i + 1; j < sourceCount; ++j) sources[j - 1] = sources[j];
        --sourceCount;
        return;
    }
}

void pollSetReset() { sourceCount = 0; }

void pollSetWakeOpen() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
}

void pollSetWake() {
    if (wakePipe[1] < 0) return;
    // A handler can run between a failed call and its caller's look at errno, so the write must
    // leave errno as it was.
    int saved = errno;
    ssize_t ignored = write(wakePipe[1], "", 1);
    (void)ignored;
    errno = saved;
}

bool pollSetWait(int timeoutMs, pollfd* extra, int extraCount) {
    pollfd fds[fdCapacity];
    int start[sourceCapacity], count[sourceCapacity];
    int total = 0;
    for (int i = 0; i < extraCount && total < fdCapacity; ++i) fds[total++] = extra[i];
    int timeout = timeoutMs;
    for (int s = 0; s < sourceCount; ++s) {
        start[s] = total;
        // One place is held back for the wake pipe: with one extra descriptor, the first source is
        // offered 46 of the 48.
        count[s] = sources[s]->fds(fds + total, fdCapacity - 1 - total);
        if (count[s] < 0) count[s] = 0;
        total += count[s];
        if (sources[s]->timerMs) timeout = sooner(timeout, sources[s]->timerMs());
    }
    int wakeAt = total;
    if (wakePipe[0] >= 0) fds[total++] = {wakePipe[0], POLLIN, 0};
    // A request that comes after this look still ends the sleep, as its wake byte is in the pipe
    // by then or arrives during poll.
    if (platformRequestPending()) timeout = 0;
    for (int i = 0; i < total; ++i) fds[i].revents = 0;
    int result = poll(fds, static_cast<nfds_t>(total), timeout);
    bool interrupted = result < 0 && errno == EINTR;
    // After a failed poll the revents say nothing, so the sources are shown none.
    if (result <= 0)
        for (int i = 0; i < total; ++i) fds[i].revents = 0;
    if (total > wakeAt && fds[wakeAt].revents) drainWakePipe();
    for (int i = 0; i < extraCount && i < fdCapacity; ++i) extra[i].revents = fds[i].revents;
    for (int s = 0; s < sourceCount; ++s) sources[s]->done(fds + start[s], count[s], interrupted);
    return result >= 0 || interrupted;
}

bool pollSetWaitFor(int fd, short events, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? -1 : monotonicMs() + timeoutMs;
    for (;;) {
        if (platformRequestPending()) return false;
        int left = -1;
        if (deadline >= 0) {
            // The rest is worked out anew each round, since a wait also ends for the sources'
            // events and must not start the whole time again.
            int64_t rest = deadline - monotonicMs();
            if (rest <= 0) return false;
            left = static_cast<int>(rest);
        }
        pollfd watched = {fd, events, 0};
        if (!pollSetWait(left, &watched, 1)) return false;
        // An error or hang-up on fd counts too, as poll reports those unasked; a request that came
        // in the same wait goes first.
        if (watched.revents) return !platformRequestPending();
    }
}
