"""Shared parts of the benchmark scripts: a BBS with a large board list, the door on a telnet
listener with a caller at its menu, a fast reader for a nonstop listing, the reference programs,
and what /proc says about a process (CPU time, wake-ups, peak memory).

Paths: the door is env KEZBOARD or <repo>/build/kezboard (as in tests/e2e/kezlib.py); the
benchmark programs built beside it (local_listing, poll_loop, ncurses_line) are in env
KEZ_BENCH_BIN, else the bench/ directory beside the door.
"""

import contextlib
import os
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import kezlib  # noqa: E402
from remote_caller import Caller, start_door  # noqa: E402,F401

KEZBOARD = kezlib.KEZBOARD
BENCH_BIN = os.environ.get("KEZ_BENCH_BIN") or os.path.join(os.path.dirname(KEZBOARD), "bench")

# Goals shared by the remote and the local benchmarks.
GOAL_IDLE_SHARE = 0.0002  # of one core
GOAL_WAKEUPS = 1.0  # a second
GOAL_RSS_KIB = 4096

MENU_PROMPT = b"Command Me: "
PAUSE_PROMPT = b"<S>top, <N>onstop, <ENTER> to continue"
PRESS_ENTER = b"Press <ENTER> for Menu..."


def bench_program(name):
    """Path of a program built into the bench directory; exits with a hint when missing."""
    path = os.path.join(BENCH_BIN, name)
    if not os.access(path, os.X_OK):
        sys.exit("no %s at %s: build the tree first (cmake --build build)" % (name, path))
    return path


def require_door():
    if not os.access(KEZBOARD, os.X_OK):
        sys.exit("no door at %s: build it first, or set KEZBOARD" % KEZBOARD)


def make_bbs(root, boards, remote=True):
    """A BBS under root with `boards` 76-character board lines, and a DOOR.SYS for one caller:
    on COM1 at 19200 bps (remote) or at the local keyboard (COM0, rate 0)."""
    bbs = kezlib.make_bbs(root, sysop_level=100)
    with open(bbs.board_list, "wb") as f:
        f.write(b"".join(kezlib.board_entry("Benchmark Board %06d" % i,
                                            baud=str(2400 * (1 + i % 12))).encode() + b"\r\n"
                         for i in range(boards)))
    kezlib.write_drop_file(bbs, "GAP", name="Bench Caller", level=20, minutes=60,
                           port=1 if remote else 0, rate=19200 if remote else 0)
    return bbs


def telnet_session(bbs, scratch, prefix=(), menu_timeout=30, suffix=""):
    """The door headless with COM1 listening on an ephemeral loopback port (run under prefix,
    e.g. strace or valgrind, when given; suffix after the wire, e.g. ",utf8") and a telnet
    caller connected to it, at the menu."""
    if suffix:
        door = start_door(bbs, "listen:127.0.0.1:0" + suffix, scratch)
    elif prefix:
        stderr_path = os.path.join(scratch, "door-stderr-%d" % time.monotonic_ns())
        argv = list(prefix) + [KEZBOARD, bbs.drive_option, "--console=none",
                               "--com1=listen:127.0.0.1:0", "KEZBOARD.CFG"]
        with open(stderr_path, "wb") as err:
            process = subprocess.Popen(argv, cwd=bbs.door_dir, stderr=err,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        from remote_caller import Door
        door = Door(process, stderr_path)
    else:
        door = start_door(bbs, "listen:127.0.0.1:0", scratch)
    caller = Caller.telnet_to(door.listen_address(timeout=menu_timeout))
    caller.expect(MENU_PROMPT, timeout=menu_timeout)
    return door, caller


def hang_up(door, caller):
    """Ends the call as a BBS does when the caller is gone: SIGHUP, then the door's exit."""
    door.process.send_signal(signal.SIGHUP)
    try:
        door.wait_exit(timeout=30)
    finally:
        door.kill()
        caller.close()


def quit_door(door, caller, timeout=30):
    """Q at the menu, and the door's exit (for a door under strace or valgrind, where a signal
    would reach the client, not the door)."""
    caller.send(b"q")
    code = door.wait_exit(timeout=timeout)
    caller.close()
    return code


def nonstop_listing(caller, timeout=600):
    """From the menu: L, then N at the first pause prompt; reads the listing until "Press
    <ENTER> for Menu..." arrives. Returns (bytes on the wire after N was sent, seconds from
    sending N to the last byte). The listing is read straight from the socket in large
    chunks, so the reader is not what limits the figure."""
    caller.send(b"l")
    caller.expect(PAUSE_PROMPT, timeout=timeout)
    sock = caller.socket
    sock.settimeout(timeout)
    received = bytearray()
    tail = len(PRESS_ENTER)
    start = time.perf_counter()
    caller.send(b"N")
    while True:
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise AssertionError("the door hung up during the listing")
        received += chunk
        if received.find(PRESS_ENTER, max(0, len(received) - len(chunk) - tail)) >= 0:
            break
    elapsed = time.perf_counter() - start
    caller.mark = len(caller.data)
    return bytes(received), elapsed


def receive_all(sock):
    """Reads a socket to its end as nonstop_listing reads the door; returns the byte count."""
    received = 0
    while True:
        chunk = sock.recv(1 << 20)
        if not chunk:
            return received
        received += len(chunk)


def cpus_apart():
    """Two CPUs of this process's set, (the writer's, the reader's), or None with fewer than
    two. A caller's telnet client never runs on the door's CPU; on one machine the scheduler
    often puts the reading end beside the writing one, and the writer's rate then halves from
    one run to the next. The listing figures keep them apart, the door's and cat's alike."""
    cpus = sorted(os.sched_getaffinity(0))
    return (cpus[-1], cpus[-2]) if len(cpus) >= 2 else None


@contextlib.contextmanager
def started_apart(cpus):
    """Programs started inside run on cpus[0] (see cpus_apart); this process goes on on
    cpus[1]. Nothing changes when cpus is None."""
    if cpus:
        os.sched_setaffinity(0, {cpus[0]})
    try:
        yield
    finally:
        if cpus:
            os.sched_setaffinity(0, {cpus[1]})


def cat_into_socket(path, runs=5, cpus=None):
    """`cat path` with its standard output a connected loopback TCP socket, read by this
    process as the door's listing is read (cat started apart on cpus, see cpus_apart).
    Returns (bytes, seconds from starting cat to the end of the stream), the median of `runs`
    runs: one run of cat lasts only milliseconds."""
    results = sorted(_cat_once(path, cpus) for _ in range(runs))
    return results[len(results) // 2]


def _cat_once(path, cpus=None):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    client = socket.create_connection(server.getsockname())
    connection, _ = server.accept()
    server.close()
    start = time.perf_counter()
    with started_apart(cpus):
        cat = subprocess.Popen(["cat", path], stdout=connection, stdin=subprocess.DEVNULL)
    connection.close()
    received = receive_all(client)
    elapsed = time.perf_counter() - start
    cat.wait()
    client.close()
    return received, elapsed


def cat_echo_server():
    """A loopback TCP connection whose far end is `cat` reading and writing the socket: every
    byte sent comes straight back. Returns (Caller on our end, cat's Popen)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    client = socket.create_connection(server.getsockname())
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    connection, _ = server.accept()
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    server.close()
    cat = subprocess.Popen(["cat"], stdin=connection, stdout=connection)
    connection.close()
    caller = Caller(client.fileno(), closer=client.close)
    caller.socket = client
    return caller, cat


# ---- what /proc says about a process -------------------------------------------------------

def _tasks(pid):
    return ["/proc/%d/task/%s" % (pid, t) for t in os.listdir("/proc/%d/task" % pid)]


def cpu_ns(pid):
    """CPU time of every thread of pid, in nanoseconds, from the scheduler's count
    (/proc/PID/task/TID/schedstat, first field). utime and stime count in 10 ms clock ticks,
    too coarse for a process that idles: 0.02% of 30 s is 6 ms."""
    total = 0
    for task in _tasks(pid):
        with open(task + "/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def context_switches(pid):
    """voluntary + nonvoluntary context switches of every thread of pid. A process that
    sleeps in poll(2) and wakes on a timeout or an event switches out once per sleep, so over
    an interval the change is its number of wake-ups."""
    total = 0
    for task in _tasks(pid):
        with open(task + "/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def peak_rss_kib(pid):
    """VmHWM of pid (the peak resident set), in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def measure_idle(pids, seconds):
    """CPU share of one core and wake-ups per second of each pid over the same `seconds`:
    {pid: (share, wakeups_per_second)}."""
    before = {pid: (cpu_ns(pid), context_switches(pid)) for pid in pids}
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    result = {}
    for pid in pids:
        cpu, switches = cpu_ns(pid) - before[pid][0], context_switches(pid) - before[pid][1]
        result[pid] = (cpu / 1e9 / wall, switches / wall)
    return result


def start_poll_loop():
    """The reference for idling: a bare program that wakes every 50 ms and does nothing."""
    return subprocess.Popen([bench_program("poll_loop"), "50"], stdin=subprocess.DEVNULL)


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait()


# ---- printing ------------------------------------------------------------------------------

def header():
    """The first line of a report: which door, and how busy the machine was at the start (other
    work on the machine slows the door and its references alike, and shows in the load)."""
    print("door: %s (%d cores, load average %.2f)" % (KEZBOARD, os.cpu_count(), os.getloadavg()[0]),
          flush=True)


def figure(label, value, goal="", reference=""):
    """One line of the report: what, the figure, its goal, its reference from the same run."""
    line = "%-44s %-20s %-27s" % (label, value, ("goal " + goal) if goal else "")
    if reference:
        line += " | " + reference
    print(line.rstrip(), flush=True)


def verdict(met):
    return "met" if met else "NOT MET"


def idle_figures(label, seconds, door, loop):
    """The idle lines: CPU share, wake-ups a second and CPU per wake-up of the door beside the
    bare poll loop's; door and loop are (share of a core, wake-ups a second)."""
    (share, wakeups), (loop_share, loop_wakeups) = door, loop
    figure(label + ": CPU", "%.4f%% of a core" % (share * 100),
           "< %.2f%%: %s" % (GOAL_IDLE_SHARE * 100, verdict(share < GOAL_IDLE_SHARE)),
           "50 ms poll loop: %.4f%% (over the same %.0f s)" % (loop_share * 100, seconds))
    figure(label + ": wake-ups", "%.1f /s" % wakeups,
           "<= %.0f /s: %s" % (GOAL_WAKEUPS, verdict(wakeups <= GOAL_WAKEUPS)),
           "50 ms poll loop: %.1f /s (context switches)" % loop_wakeups)

    def per_wakeup_us(share, wakeups):
        return share / wakeups * 1e6 if wakeups else 0.0

    figure("  CPU per wake-up", "%.1f us" % per_wakeup_us(share, wakeups), "",
           "50 ms poll loop: %.1f us" % per_wakeup_us(loop_share, loop_wakeups))
