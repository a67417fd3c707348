#!/usr/bin/env python3
"""Idle and start-up benchmark: the door on a local terminal, for a caller at the keyboard.

Every figure is printed on one line beside its goal and beside a reference measured in the same
run:

  idle           The door at the menu in a tmux pane (80 x 25), nobody typing, for --seconds
                 (30): CPU as a share of one core (the scheduler's nanosecond count of every
                 thread, /proc/PID/task/*/schedstat) and wake-ups per second (the change in
                 voluntary + nonvoluntary context switches, /proc/PID/task/*/status: one per
                 sleep in poll(2)).
                 Reference: a bare program that sleeps 50 ms in poll(2) in a loop
                 (build/bench/poll_loop), over the same seconds. Goal: under 0.02% of a core,
                 at most one wake-up a second.
  start-up       Time from starting the process to its first screen: each program runs on a
                 pseudo-terminal of its own (80 x 25, TERM=screen) that this script reads;
                 the clock stops when the first screen's text arrives ("Command Me" for the
                 door, its line for the ncurses program) or, for a program that draws nothing,
                 when it has ended. --starts (21) starts of each, taken in turn; the median.
                 References: /bin/true and a one-line ncurses program (build/bench/ncurses_line).
                 Goal: under 3 ms.
  attach console The door headless at the menu with --console=attach:PATH (no terminal, as a
                 Linux BBS runs it), for --attach-seconds (10) each: first with nobody attached
                 (the door watches one listening socket), then with `kezboard attach PATH`
                 attached in a tmux pane and idle. CPU and wake-ups as above, beside the poll
                 loop over the same seconds; the attach client's own CPU and wake-ups beside.
                 Goals as for the idle door.
  idle nodes     --nodes (200) doors headless at the menu, each with a telnet caller on
                 loopback that sends nothing, as a BBS's nodes wait between keys: the mean
                 PSS a node (the Pss line of /proc/PID/smaps_rollup: each page the nodes share
                 counted a node's share of it), and the CPU of all of them together over
                 --nodes-seconds (20) beside as many bare one-second poll loops
                 (build/bench/poll_loop 1000) over the same seconds, and its ratio to them.
                 Goals: at most 280 KiB a node; CPU within 1.25 times the loops'.
  peak memory    VmHWM of the door idling at the menu in tmux; and the median VmHWM of the
                 start-up runs when their first screen has come, the door's beside the ncurses
                 program's (which waits for a key to be read so). Goal: under 4 MB (4,096 KiB).
                 (ru_maxrss from wait4 would not do: a child of this script inherits the
                 script's own high-water mark across fork and exec.)

    bench/idle_bench.py [--seconds 30] [--starts 21] [--attach-seconds 10] [--nodes 200]
                        [--nodes-seconds 20] [--only-nodes]
    (door: env KEZBOARD, else build/kezboard; build/bench/poll_loop and ncurses_line beside it)
"""

import argparse
import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

import benchlib
import kezlib
from benchlib import figure, verdict

GOAL_START_MS = 3.0
GOAL_NODE_PSS_KIB = 280
GOAL_NODES_CPU_RATIO = 1.25


def door_pid(shell_pid):
    """The kezboard process under the pane's shell."""
    name = os.path.basename(benchlib.KEZBOARD)[:15]
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        for pid in [shell_pid] + kezlib.children(shell_pid):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == name:
                        return pid
            except FileNotFoundError:
                pass
        time.sleep(0.01)
    raise RuntimeError("no %s process under pid %d" % (name, shell_pid))


def idle_in_tmux(bbs, seconds):
    """((share, wake-ups/s, VmHWM KiB) of the door at the menu, (share, wake-ups/s) of the
    bare poll loop over the same seconds)."""
    with kezlib.Terminal() as term:
        term.start(bbs, ["KEZBOARD.CFG"])
        term.wait_for("Command Me: ", timeout=20)
        pid = door_pid(term.pane_pid())
        loop = benchlib.start_poll_loop()
        try:
            time.sleep(1.0)  # the first screen drawn, tmux's answers taken in
            found = benchlib.measure_idle([pid, loop.pid], seconds)
        finally:
            benchlib.stop(loop)
        rss = benchlib.peak_rss_kib(pid)
        term.keys("q")
        code = term.wait_exit()
    if code != 0:
        raise RuntimeError("the door ended with exit code %d" % code)
    return found[pid] + (rss,), found[loop.pid]


def idle_with_attach_console(bbs, root, seconds):
    """The headless door at the menu with an attach console: {"nobody": (door figures, loop
    figures), "attached": (door, loop, client)}, each figure (share, wake-ups/s)."""
    path = os.path.join(root, "node%N.sock")
    door = subprocess.Popen([benchlib.KEZBOARD, bbs.drive_option, "--console=attach:" + path,
                             "KEZBOARD.CFG"], cwd=bbs.door_dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    # %N is the drop file's node (DOOR.SYS line 4), else the door's process id.
    candidates = [path.replace("%N", "1"), path.replace("%N", str(door.pid))]
    found = {}
    try:
        deadline = time.monotonic() + 10
        while not any(os.path.exists(p) for p in candidates):
            if time.monotonic() > deadline or door.poll() is not None:
                raise RuntimeError("the door made no socket at %s" % " or ".join(candidates))
            time.sleep(0.01)
        socket_path = next(p for p in candidates if os.path.exists(p))
        time.sleep(1.0)  # at the menu
        loop = benchlib.start_poll_loop()
        try:
            got = benchlib.measure_idle([door.pid, loop.pid], seconds)
            found["nobody"] = (got[door.pid], got[loop.pid])
            with kezlib.Terminal() as term:
                term.run([benchlib.KEZBOARD, "attach", socket_path], root)
                term.wait_for("Command Me: ", timeout=20)
                client = term.command_pid("attach")
                time.sleep(1.0)  # the first screen drawn
                got = benchlib.measure_idle([door.pid, loop.pid, client], seconds)
                found["attached"] = (got[door.pid], got[loop.pid], got[client])
        finally:
            benchlib.stop(loop)
        door.send_signal(signal.SIGHUP)
        if door.wait(10) != 0:
            raise RuntimeError("the door ended with exit code %d" % door.returncode)
    finally:
        benchlib.stop(door)
    return found


def pss_kib(pid):
    """The proportional set size of pid in KiB: its private pages, and each page it shares
    with others divided by the number of processes that map it."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise RuntimeError("no Pss line for pid %d" % pid)


def idle_nodes(bbs, root, nodes, seconds):
    """`nodes` doors at the menu with an idle telnet caller each, beside as many one-second poll
    loops: (mean PSS KiB a node, (CPU share, wake-ups/s) of all the doors together, the same of
    all the loops)."""
    doors, callers, loops = [], [], []
    try:
        for _ in range(nodes):
            doors.append(benchlib.start_door(bbs, "listen:127.0.0.1:0", root))
        for door in doors:
            caller = benchlib.Caller.telnet_to(door.listen_address(timeout=60))
            callers.append(caller)
        for caller in callers:
            caller.expect(benchlib.MENU_PROMPT, timeout=60)
        for _ in range(nodes):
            loops.append(subprocess.Popen([benchlib.bench_program("poll_loop"), "1000"],
                                          stdin=subprocess.DEVNULL))
        time.sleep(2.0)  # every node at its menu's wait, every loop in its sleep
        pss = statistics.mean(pss_kib(door.process.pid) for door in doors)
        door_pids = [door.process.pid for door in doors]
        loop_pids = [loop.pid for loop in loops]
        got = benchlib.measure_idle(door_pids + loop_pids, seconds)

        def total(pids):
            return (sum(got[pid][0] for pid in pids), sum(got[pid][1] for pid in pids))

        return pss, total(door_pids), total(loop_pids)
    finally:
        for loop in loops:
            benchlib.stop(loop)
        for door in doors:
            door.kill()
        for caller in callers:
            caller.close()


def time_to_first_screen(argv, cwd, token, env):
    """Starts argv on a fresh 80 x 25 pseudo-terminal and reads it; returns (seconds from the
    start to the first appearance of token in its output, or to its end when token is None;
    VmHWM in KiB when the token came, else None). A program still running then gets SIGHUP,
    a caller's hang-up."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = time.perf_counter()
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    seen = bytearray()
    reaped = False
    peak = None
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 10)
            if not ready:
                raise RuntimeError("%s: nothing within 10 s: %r" % (argv[0], bytes(seen[-300:])))
            chunk = read_terminal(master)
            if not chunk:  # every writer of the terminal is gone
                if token is not None:
                    raise RuntimeError("%s ended before %r: %r" % (argv[0], token,
                                                                   bytes(seen[-300:])))
                os.waitpid(process.pid, 0)  # EIO may come a moment before the exit itself
                elapsed = time.perf_counter() - start
                reaped = True
                break
            seen += chunk
            if token is not None and seen.find(token, max(0, len(seen) - len(chunk) - len(token))) >= 0:
                elapsed = time.perf_counter() - start
                peak = benchlib.peak_rss_kib(process.pid)
                process.send_signal(signal.SIGHUP)
                while read_terminal(master, timeout=10):
                    pass
                os.waitpid(process.pid, 0)
                reaped = True
                break
    finally:
        os.close(master)
        if not reaped:
            benchlib.stop(process)
    process.returncode = 0  # reaped above
    return elapsed, peak


def read_terminal(master, timeout=None):
    """What the terminal has (waiting up to timeout when given); b"" once it is closed."""
    if timeout is not None and not select.select([master], [], [], timeout)[0]:
        return b""
    try:
        return os.read(master, 65536)
    except OSError:  # EIO: every writer of the terminal is gone
        return b""


def startup_times(bbs, starts):
    """{name: (median ms, median VmHWM KiB at the first screen, or None)} for the door and the
    two references, each started `starts` times, in turn."""
    env = dict(os.environ, TERM="screen")
    programs = [
        ("door", [benchlib.KEZBOARD, bbs.drive_option, "KEZBOARD.CFG"], bbs.door_dir,
         b"Command Me"),
        ("/bin/true", ["/bin/true"], "/", None),
        ("ncurses_line", [benchlib.bench_program("ncurses_line")], "/", b"ncurses line ready"),
    ]
    times = {name: [] for name, _, _, _ in programs}
    rss = {name: [] for name, _, _, _ in programs}
    for _ in range(starts):
        for name, argv, cwd, token in programs:
            seconds, peak = time_to_first_screen(argv, cwd, token, env)
            times[name].append(seconds * 1000)
            rss[name].append(peak)
    return {name: (statistics.median(times[name]),
                   statistics.median(rss[name]) if None not in rss[name] else None)
            for name in times}


def nodes_figures(bbs, root, options):
    pss, (share, wakeups), (loop_share, loop_wakeups) = idle_nodes(bbs, root, options.nodes,
                                                                   options.nodes_seconds)
    figure("%d idle nodes: PSS a node" % options.nodes, "%.0f KiB" % pss,
           "<= %d KiB: %s" % (GOAL_NODE_PSS_KIB, verdict(pss <= GOAL_NODE_PSS_KIB)),
           "the mean of /proc/PID/smaps_rollup's Pss")
    ratio = share / loop_share if loop_share else float("inf")
    figure("%d idle nodes: CPU, all together" % options.nodes, "%.3f%% of a core" % (share * 100),
           "<= %.2fx: %.2fx %s" % (GOAL_NODES_CPU_RATIO, ratio,
                                   verdict(ratio <= GOAL_NODES_CPU_RATIO)),
           "%d one-second poll loops: %.3f%% (over the same %.0f s)" % (
               options.nodes, loop_share * 100, options.nodes_seconds))
    figure("%d idle nodes: wake-ups, all together" % options.nodes, "%.0f /s" % wakeups, "",
           "%d one-second poll loops: %.0f /s" % (options.nodes, loop_wakeups))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=30.0, help="idle time measured")
    parser.add_argument("--starts", type=int, default=21, help="starts of each program")
    parser.add_argument("--attach-seconds", type=float, default=10.0,
                        help="idle time measured with the attach console, each way")
    parser.add_argument("--nodes", type=int, default=200, help="idle nodes measured together")
    parser.add_argument("--nodes-seconds", type=float, default=20.0,
                        help="idle time measured with the nodes")
    parser.add_argument("--only-nodes", action="store_true", help="measure the idle nodes only")
    options = parser.parse_args()
    benchlib.require_door()
    benchlib.bench_program("poll_loop")
    benchlib.bench_program("ncurses_line")
    benchlib.header()
    root = tempfile.mkdtemp(prefix="kez-idle-bench-")
    try:
        if options.nodes > 0:
            nodes_figures(benchlib.make_bbs(os.path.join(root, "nodes"), 10), root, options)
            if options.only_nodes:
                return 0
        bbs = benchlib.make_bbs(root, 10, remote=False)

        started = startup_times(bbs, options.starts)
        door_ms, door_rss = started["door"]
        figure("start to the first menu (median of %d)" % options.starts, "%.2f ms" % door_ms,
               "< %.0f ms: %s" % (GOAL_START_MS, verdict(door_ms < GOAL_START_MS)),
               "/bin/true %.2f ms, one-line ncurses %.2f ms" % (started["/bin/true"][0],
                                                                started["ncurses_line"][0]))

        (share, wakeups, rss), loop_idle = idle_in_tmux(bbs, options.seconds)
        benchlib.idle_figures("idle at the menu, local terminal", options.seconds,
                              (share, wakeups), loop_idle)
        attach = idle_with_attach_console(bbs, root, options.attach_seconds)
        benchlib.idle_figures("attach console, nobody attached", options.attach_seconds,
                              *attach["nobody"])
        door_idle, loop_idle, tool_idle = attach["attached"]
        benchlib.idle_figures("attach console, a sysop attached", options.attach_seconds,
                              door_idle, loop_idle)
        figure("  the attach client itself", "%.4f%% of a core" % (tool_idle[0] * 100), "",
               "%.1f wake-ups/s" % tool_idle[1])

        figure("peak RSS (VmHWM) idling at the menu", "%d KiB" % rss,
               "< %d KiB: %s" % (benchlib.GOAL_RSS_KIB, verdict(rss < benchlib.GOAL_RSS_KIB)),
               "at the first screen: door %d KiB, one-line ncurses %d KiB" % (
                   door_rss, started["ncurses_line"][1]))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
