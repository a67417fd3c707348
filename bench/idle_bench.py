#!/usr/bin/env python3
"""Idle benchmark: the door waiting at its menu in a real terminal (tmux, 80 x 25).

Prints the time from start (the tmux session created) to the first menu on screen, and the
CPU the door uses while it idles at the menu (utime + stime from /proc/PID/stat, and the
scheduler's finer count from /proc/PID/schedstat), as a share of one core. Target: under 1%.

    bench/idle_bench.py [--seconds 10] [--runs 1]      (door: env KEZBOARD or build/kezboard)
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kezlib  # noqa: E402


def children(pid):
    """Process ids of the children of pid."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
        except FileNotFoundError:
            pass
    return found


def door_pid(shell_pid):
    """The kezboard process under the pane's shell."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        for pid in children(shell_pid):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == "kezboard":
                        return pid
            except FileNotFoundError:
                pass
        time.sleep(0.01)
    raise RuntimeError("no kezboard process under pid %d" % shell_pid)


def cpu_seconds(pid):
    """utime + stime of the process, in seconds (clock ticks: 10 ms steps)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the line (utime, stime) are 12 and 13 after the command's name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_seconds_fine(pid):
    """The same from the scheduler's nanosecond count of the (single) thread, or None."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except (FileNotFoundError, IndexError, ValueError):
        return None


def one_run(seconds):
    root = tempfile.mkdtemp(prefix="kez-bench-")
    try:
        bbs = kezlib.make_bbs(root, sysop_level=100)
        kezlib.write_drop_file(bbs, "GAP", name="Idle Caller", level=10, minutes=60)
        with kezlib.Terminal() as term:
            started = time.monotonic()
            term.start(bbs, ["KEZBOARD.CFG"])
            term.wait_for("Command Me: ", timeout=20)
            to_menu = time.monotonic() - started
            pid = door_pid(term.pane_pid())
            time.sleep(0.5)   # let the first screen settle
            cpu0, fine0, wall0 = cpu_seconds(pid), cpu_seconds_fine(pid), time.monotonic()
            time.sleep(seconds)
            cpu1, fine1, wall1 = cpu_seconds(pid), cpu_seconds_fine(pid), time.monotonic()
            term.keys("q")
            code = term.wait_exit()
        if code != 0:
            raise RuntimeError("the door ended with exit code %d" % code)
        wall = wall1 - wall0
        fine = None if fine0 is None or fine1 is None else (fine1 - fine0) / wall
        return to_menu, (cpu1 - cpu0) / wall, fine
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=10.0, help="idle time measured per run")
    parser.add_argument("--runs", type=int, default=1, help="number of runs")
    options = parser.parse_args()
    if not os.path.exists(kezlib.KEZBOARD):
        sys.exit("no door at %s: build it first" % kezlib.KEZBOARD)
    print("door: %s" % kezlib.KEZBOARD)
    shares = []
    for run in range(1, options.runs + 1):
        to_menu, share, fine = one_run(options.seconds)
        shares.append(max(share, fine or 0.0))
        print("run %d: start to first menu %.0f ms; idle CPU over %.0f s: %.3f%% of one core "
              "(utime+stime)%s" % (run, to_menu * 1000, options.seconds, share * 100,
                                   "" if fine is None else ", %.4f%% (schedstat)" % (fine * 100)))
    worst = max(shares)
    print("idle CPU, worst run: %.3f%% of one core (target under 1%%): %s"
          % (worst * 100, "met" if worst < 0.01 else "NOT MET"))


if __name__ == "__main__":
    main()
