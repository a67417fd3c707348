#!/usr/bin/env python3
"""Remote benchmark: the real door, headless, with a telnet caller on loopback.

Every figure is printed on one line beside its goal and beside a reference measured in the same
run, so the machine's speed and load cancel out of the comparison:

  listing        A nonstop listing of --boards boards (100,000): L at the menu, N at the first
                 pause prompt, then every byte on the wire until "Press <ENTER> for Menu...",
                 read straight from the socket in 1 MiB chunks. MB/s = those bytes / the time
                 from sending N to the last byte (1 MB = 10^6 bytes); the median of 5
                 listings in one call.
                 Reference: `cat` of a file holding the same bytes, its standard output a
                 loopback TCP socket, read the same way (time from starting cat to the end of
                 the stream; the median of 5 runs, as one lasts only milliseconds). The door
                 and cat run on one CPU, this reader on another, as a caller's client never
                 shares the door's CPU (on fewer than two CPUs, wherever they fall). Goal: at least 40 MB/s, and at least 1/10 of cat's rate.
  echo latency   At the Add form's first field, one key sent and its echo awaited, --keys
                 times (1,000); median and 99th percentile.
                 Reference: the same keys, the same way, to `cat` reading and writing a loopback
                 socket (a byte echoed with nothing in between). Goal: p99 under 100 us.
  idle           The door at the menu with the caller connected and silent, for --seconds (30):
                 CPU as a share of one core (the scheduler's nanosecond count of every thread,
                 /proc/PID/task/*/schedstat) and wake-ups per second (the change in voluntary +
                 nonvoluntary context switches, /proc/PID/task/*/status: one per sleep in poll).
                 Reference: a bare program that sleeps 50 ms in poll(2) in a loop
                 (build/bench/poll_loop), measured over the same seconds. Goal: under 0.02% of
                 a core, at most one wake-up a second.
                 Cross-check (when strace is installed): the door's poll(2) calls per second at
                 the menu, counted by strace in a separate 5 s run.
  peak memory    VmHWM of the door just after the big listing, beside the same for a 10-board
                 list (the echo session). Goal: under 4 MB (4,096 KiB), flat with the list size.
  writes/screen  The door's write calls for one menu drawn again (strace, when installed) and
                 the chunks the caller's recv() returned for it.
  utf8 listing   The same nonstop listing on a `listen:...,utf8` wire (every byte of the door
                 turned into UTF-8 on the way out), beside the plain one of the same run.
  stopped client   The same nonstop listing from a door with --console=attach: once with a
                 sysop's `kezboard attach` attached (in tmux) and then stopped, once with
                 nobody attached; the doors take turns, 5 listings each, medians.
  hang-up        The time from the caller's hang-up (closing his socket) to the door's exit:
                 --hangups (20) at the menu prompt and as many during a nonstop listing of the
                 big list (after its first 100 lines); median and maximum. Goal: under 1 s.

    bench/remote_bench.py [--boards 100000] [--keys 1000] [--seconds 30] [--hangups 20]
    (door: env KEZBOARD, else build/kezboard; build/bench/poll_loop beside it)
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import sys
import tempfile
import time

import benchlib
from benchlib import figure, verdict
from remote_caller import Caller, sgr, start_door

GOAL_MBPS = 40.0
GOAL_RATIO = 0.1
GOAL_P99_US = 100.0
GOAL_HANG_UP_S = 1.0


def echo_samples(sock, keys):
    """Sends `keys` letters one at a time on a blocking socket and reads until each has come
    back (a blocking recv, no select: as little as possible between the wire and the clock);
    seconds each."""
    sock.settimeout(10)
    samples = []
    for i in range(keys):
        key = bytes([ord("a") + i % 26])
        start = time.perf_counter()
        sock.sendall(key)
        while key not in sock.recv(4096):
            pass
        samples.append(time.perf_counter() - start)
    return samples


def percentiles(samples):
    ordered = sorted(samples)
    return statistics.median(ordered), ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def echo_latency(bbs, scratch, keys):
    """(median, p99) of the door's echo at the Add form, the door's VmHWM, and (median, p99)
    of cat's echo."""
    door, caller = benchlib.telnet_session(bbs, scratch)
    caller.send(b"a")
    caller.expect(b"BBS name ")
    caller.expect(sgr(14))  # the answer's colour: the field is ready
    door_figures = percentiles(echo_samples(caller.socket, keys))
    rss = benchlib.peak_rss_kib(door.process.pid)
    benchlib.hang_up(door, caller)

    echo, cat = benchlib.cat_echo_server()
    cat_figures = percentiles(echo_samples(echo.socket, keys))
    echo.close()
    benchlib.stop(cat)
    return door_figures, rss, cat_figures


def idle_with_caller(bbs, scratch, seconds):
    """((share, wake-ups/s) of the door at the menu, the same of the bare poll loop)."""
    door, caller = benchlib.telnet_session(bbs, scratch)
    loop = benchlib.start_poll_loop()
    try:
        time.sleep(1.0)  # the first screen sent, the caller's telnet answers taken in
        pids = [door.process.pid, loop.pid]
        found = benchlib.measure_idle(pids, seconds)
    finally:
        benchlib.stop(loop)
    benchlib.hang_up(door, caller)
    return found[pids[0]], found[pids[1]]


def listing(bbs, scratch, cpus, runs=5):
    """(bytes, seconds, door's VmHWM after the listings): the median of `runs` listings, one
    after the other in one call (ENTER back to the menu between them), as cat's figure is the
    median of as many runs; this machine's speed changes from one moment to the next. The door
    runs apart from this reader on cpus (see benchlib.cpus_apart)."""
    with benchlib.started_apart(cpus):
        door, caller = benchlib.telnet_session(bbs, scratch)
    times = []
    listed = None
    for _ in range(runs):
        this, elapsed = benchlib.nonstop_listing(caller)
        if listed is not None and this != listed:
            raise SystemExit("two listings of the same list differ")
        listed = this
        times.append(elapsed)
        caller.send(b"\r")
        caller.expect(benchlib.MENU_PROMPT)
    rss = benchlib.peak_rss_kib(door.process.pid)
    benchlib.hang_up(door, caller)
    return listed, statistics.median(times), rss


def stopped_tool_listings(bbs, scratch, cpus, runs=5):
    """(median seconds of the listing from a door with --console=attach and nobody attached,
    the same with `kezboard attach` attached in a tmux pane and then stopped (SIGSTOP), bytes):
    the two doors list in turn, so that the machine's other work falls on both alike."""
    doors = {}
    for name in ("alone", "watched"):
        option = "--console=attach:" + os.path.join(scratch, name + ".sock")
        with benchlib.started_apart(cpus):
            door = start_door(bbs, "listen:127.0.0.1:0", scratch, options=[option])
        door.caller = Caller.telnet_to(door.listen_address())
        door.caller.expect(benchlib.MENU_PROMPT)
        doors[name] = door
    times = {name: [] for name in doors}
    listed = None
    try:
        with benchlib.kezlib.Terminal() as term:
            term.run([benchlib.KEZBOARD, "attach", os.path.join(scratch, "watched.sock")], scratch)
            term.wait_for("Command Me: ", timeout=20)
            client = term.command_pid("attach")
            os.kill(client, signal.SIGSTOP)
            try:
                for _ in range(runs):
                    for name, door in doors.items():
                        listed, elapsed = benchlib.nonstop_listing(door.caller)
                        times[name].append(elapsed)
                        door.caller.send(b"\r")
                        door.caller.expect(benchlib.MENU_PROMPT)
            finally:
                os.kill(client, signal.SIGCONT)
    finally:
        for door in doors.values():
            benchlib.hang_up(door, door.caller)
    return statistics.median(times["alone"]), statistics.median(times["watched"]), len(listed)


def hang_up_times(bbs, scratch, count, during_listing):
    """Seconds from the caller's close to the door's exit, count times: at the menu prompt,
    or in the middle of a nonstop listing."""
    times = []
    for _ in range(count):
        door, caller = benchlib.telnet_session(bbs, scratch)
        if during_listing:
            caller.send(b"l")
            caller.expect(benchlib.PAUSE_PROMPT)
            caller.send(b"N")
            caller.expect(b"Benchmark Board 000100")
        start = time.perf_counter()
        caller.close()
        door.wait_exit(timeout=30)
        times.append(time.perf_counter() - start)
    return times


def strace_session(bbs, scratch, idle_seconds=5.0):
    """Under strace: the door's poll calls per second at the menu, and for the menu drawn
    again (an unknown key) its write calls and the caller's recv chunks. None for the
    strace figures when strace is not installed."""
    strace = shutil.which("strace")
    trace = os.path.join(scratch, "trace")
    prefix = [strace, "-f", "-tt", "-e", "trace=write,sendto,sendmsg,poll,ppoll", "-o", trace] \
        if strace else []
    door, caller = benchlib.telnet_session(bbs, scratch, prefix)
    time.sleep(1.0)

    def trace_lines_since(offset):
        with open(trace) as f:
            f.seek(offset)
            return f.read().splitlines()

    polls_per_second = None
    if strace:
        mark = os.path.getsize(trace)
        time.sleep(idle_seconds)
        polls = sum(1 for line in trace_lines_since(mark) if re.search(r"\b(poll|ppoll)\(", line))
        polls_per_second = polls / idle_seconds
    mark = os.path.getsize(trace) if strace else 0
    chunks = 0
    caller.send(b"x")  # not a command: the menu is drawn again from a cleared screen
    start = len(caller.data)
    while caller.data.find(benchlib.MENU_PROMPT, start) < 0:
        before = len(caller.raw)
        caller.pump(5)
        if len(caller.raw) > before:
            chunks += 1
    time.sleep(0.3)
    writes = None
    if strace:
        writes = sum(1 for line in trace_lines_since(mark)
                     if re.search(r"\b(write|sendto|sendmsg)\(", line)
                     and not re.search(r"\bwrite\(2,", line))
    benchlib.quit_door(door, caller)
    return polls_per_second, writes, chunks


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--boards", type=int, default=100000, help="boards in the big listing")
    parser.add_argument("--keys", type=int, default=1000, help="keys for the echo latency")
    parser.add_argument("--seconds", type=float, default=30, help="idle time measured")
    parser.add_argument("--hangups", type=int, default=20, help="hang-ups measured at each place")
    options = parser.parse_args()
    benchlib.require_door()
    benchlib.bench_program("poll_loop")
    benchlib.header()
    root = tempfile.mkdtemp(prefix="kez-remote-bench-")
    try:
        small = benchlib.make_bbs(os.path.join(root, "small"), 10)
        big = benchlib.make_bbs(os.path.join(root, "big"), options.boards)

        everywhere = os.sched_getaffinity(0)
        apart = benchlib.cpus_apart()
        listed, elapsed, big_rss = listing(big, root, apart)
        copy = os.path.join(root, "listing.bin")
        with open(copy, "wb") as f:
            f.write(listed)
        cat_bytes, cat_elapsed = benchlib.cat_into_socket(copy, cpus=apart)
        door_rate = len(listed) / elapsed / 1e6
        cat_rate = cat_bytes / cat_elapsed / 1e6
        ratio = door_rate / cat_rate
        figure("telnet listing of %d boards" % options.boards, "%.2f MB/s" % door_rate,
               ">= %.0f MB/s: %s" % (GOAL_MBPS, verdict(door_rate >= GOAL_MBPS)),
               "%d bytes in %.3f s (median of 5)" % (len(listed), elapsed))
        figure("  cat of the same bytes into a socket", "%.1f MB/s" % cat_rate, "",
               "%d bytes in %.3f s" % (cat_bytes, cat_elapsed))
        figure("  door / cat", "1/%.0f" % (1 / ratio),
               ">= 1/10: %s" % verdict(ratio >= GOAL_RATIO))

        with benchlib.started_apart(apart):
            door, caller = benchlib.telnet_session(big, root, suffix=",utf8")
        utf8_listed, utf8_elapsed = benchlib.nonstop_listing(caller)
        benchlib.hang_up(door, caller)
        os.sched_setaffinity(0, everywhere)
        utf8_rate = len(utf8_listed) / utf8_elapsed / 1e6
        figure("telnet listing, ,utf8", "%.2f MB/s" % utf8_rate, "",
               "%d bytes in %.2f s; %.1f%% of the plain rate, %.0f%% more bytes" % (
                   len(utf8_listed), utf8_elapsed, 100 * utf8_rate / door_rate,
                   100 * (len(utf8_listed) / len(listed) - 1)))

        alone, watched, size = stopped_tool_listings(big, root, apart)
        os.sched_setaffinity(0, everywhere)
        figure("telnet listing, a stopped attach client", "%.2f MB/s" % (size / watched / 1e6), "",
               "the same door with nobody attached: %.2f MB/s (%.0f%% of it)" % (
                   size / alone / 1e6, 100 * alone / watched))

        for place, during in (("at the menu", False), ("in a nonstop listing", True)):
            times = hang_up_times(big, root, options.hangups, during)
            worst = max(times)
            figure("hang-up to exit, %s" % place,
                   "median %.0f ms" % (statistics.median(times) * 1e3),
                   "< %.0f s: %s" % (GOAL_HANG_UP_S, verdict(worst < GOAL_HANG_UP_S)),
                   "max %.0f ms over %d" % (worst * 1e3, len(times)))

        (median, p99), small_rss, (cat_median, cat_p99) = echo_latency(small, root, options.keys)
        figure("echo latency over telnet, median", "%.1f us" % (median * 1e6), "",
               "cat echoing a socket: %.1f us" % (cat_median * 1e6))
        figure("echo latency over telnet, p99", "%.1f us" % (p99 * 1e6),
               "< %.0f us: %s" % (GOAL_P99_US, verdict(p99 * 1e6 < GOAL_P99_US)),
               "cat echoing a socket: %.1f us (%d keys each)" % (cat_p99 * 1e6, options.keys))

        door_idle, loop_idle = idle_with_caller(small, root, options.seconds)
        benchlib.idle_figures("idle at the menu, telnet caller", options.seconds, door_idle,
                              loop_idle)

        figure("peak RSS (VmHWM) after the big listing", "%d KiB" % big_rss,
               "< %d KiB: %s" % (benchlib.GOAL_RSS_KIB, verdict(big_rss < benchlib.GOAL_RSS_KIB)),
               "10-board list: %d KiB" % small_rss)

        polls, writes, chunks = strace_session(small, root)
        if polls is not None:
            figure("  cross-check: poll calls at the menu", "%.1f /s" % polls, "",
                   "strace -f, 5 s, separate run")
        figure("writes per screen (the menu)",
               "%s door writes" % ("n/a" if writes is None else writes), "",
               "strace; %d recv chunks at the caller" % chunks)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
