// A lock wait that costs nothing while it lasts and ends the moment the lock comes free. The
// program tries a lock (DOS's way: it never blocks) and, while another program holds it,
// idles between its tries; a try at each idle wait's end would find the lock only when the
// clock it watches moves on, a second later, and every node waiting would try in the same
// few milliseconds. Here a thread of the host blocks in flock(2) instead, on a descriptor of
// its own for the same open file: the kernel hands it the lock as its holder lets go, the
// lock is then the open file's, and the wake pipe ends the program's idle wait, whose next
// try finds the lock held. One wait at a time, as the program has one thread.
#include "platform/host/lock_wait.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/host/poll_set.h"

namespace {

pthread_t waiter{};
bool started = false;           // a waiter has been started and not yet joined
int waitHandle = -1;            // the program's handle whose lock it waits for
int waiterFd = -1;              // the waiter's descriptor of the same open file
int waiterOperation = LOCK_EX;  // LOCK_EX or LOCK_SH, blocking
std::atomic<bool> stopping{false};
std::atomic<bool> finished{false};
std::atomic<bool> taken{false};

// What interrupts the waiter's flock: a signal whose handler does nothing, installed without
// SA_RESTART so that the call returns with EINTR. Only the waiter ever lets it in.
int interruptSignal() { return SIGRTMIN; }
void onInterrupt(int) {}

bool interruptInstalled() {
    static bool installed = false;
    if (!installed) {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        installed = sigaction(interruptSignal(), &action, nullptr) == 0;
    }
    return installed;
}

void* waitForLock(void*) {
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, interruptSignal());
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    while (!stopping.load()) {
        if (flock(waiterFd, waiterOperation) == 0) {
            taken.store(true);
            break;
        }
        if (errno != EINTR) break;  // the program's own tries meet the same error and report it
    }
    finished.store(true);
    if (taken.load()) pollSetWake();
    return nullptr;
}

}  // namespace

void lockWaitBegin(int handle, bool exclusive) {
    lockWaitEnd(waitHandle);
    if (!interruptInstalled()) return;
    int fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    waiterFd = fd;
    waiterOperation = exclusive ? LOCK_EX : LOCK_SH;
    stopping.store(false);
    finished.store(false);
    taken.store(false);
    // The process's signals (SIGHUP, SIGTERM, SIGINT, SIGCHLD) stay the program thread's: the
    // waiter starts with every signal blocked and lets in its interruption alone.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    int result = pthread_create(&waiter, &attributes, waitForLock, nullptr);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (result != 0) {
        close(fd);
        waiterFd = -1;
        return;
    }
    started = true;
    waitHandle = handle;
}

void lockWaitEnd(int handle) {
    if (!started || handle != waitHandle) return;
    stopping.store(true);
    // A signal that comes between the waiter's look at `stopping` and its entry into flock is
    // lost; it is sent again until the waiter has finished.
    while (!finished.load()) {
        pthread_kill(waiter, interruptSignal());
        timespec moment{0, 100 * 1000};
        nanosleep(&moment, nullptr);
    }
    pthread_join(waiter, nullptr);
    close(waiterFd);
    waiterFd = -1;
    started = false;
    waitHandle = -1;
    taken.store(false);
}

bool lockWaitTaken() { return taken.load(); }
