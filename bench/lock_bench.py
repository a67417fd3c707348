#!/usr/bin/env python3
"""Lock benchmark: how soon a node that waits for the board list's lock gets it.

Every door runs headless with a telnet caller on loopback, all of them on one BBS and one
board list, as the nodes of a busy BBS. An Add's time is taken by the caller: from sending
"y" at "Save this entry (y/N)? " to the arrival of "Finished!" (the door's 250 ms pause after
the echo "Yes" is in it, then the save under the list's exclusive lock, then the output).

  ten at once    --nodes (10) doors, each at the question, get their "y" in one loop of
                 sends; each node's Add time, over --rounds (3) rounds, for a list of
                 --big (1,000,000) boards and one of --small (1,000). Printed: the first,
                 the median and the slowest of each round, and the slowest minus the first.
                 Reference: one node's Add alone on the same list, the median of 5.
                 Goals: on the big list every node within 1 s of the first (the saves one
                 after another, not a second apart); on the small list the slowest within
                 2.5 times the single Add's time.
  flock(1)       One node's "y" while `flock -x LIST sleep 1` holds the list; the time from
                 that flock's end (its exit seen by this script, just after the kernel let the
                 lock go) to "Finished!", the median and maximum of --releases (7) on the small
                 list. The same for `kezboard boards` (a list command waiting for the shared
                 lock): the time from flock's end to the command's exit, beside the command's
                 own run time with the list free. Goal: a few milliseconds (under 10 ms).

    bench/lock_bench.py [--nodes 10] [--rounds 3] [--big 1000000] [--small 1000] [--releases 7]
    (door: env KEZBOARD, else build/kezboard)
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import benchlib
from benchlib import figure, verdict

SAVE_PROMPT = b"Save this entry (y/N)? "
FINISHED = b"Finished!"
GOAL_SPREAD_S = 1.0
GOAL_SMALL_RATIO = 2.5
GOAL_RELEASE_MS = 10.0


def to_question(caller, name):
    """From the menu: A, and the form filled in up to its question."""
    caller.send(b"a")
    for leader, answer in ((b"........... ", name), (b"....... ", b"5551234567"),
                           (b"....... ", b"Bench Soft"), (b".. ", b"2400"), (b".. ", b"y")):
        caller.expect(leader)
        caller.send(answer + b"\r")
    caller.expect(SAVE_PROMPT)


def back_to_menu(caller):
    caller.expect(benchlib.PRESS_ENTER)
    caller.send(b"\r")
    caller.expect(benchlib.MENU_PROMPT)


def confirm_all(callers):
    """Sends "y" to every caller in one loop; returns each one's seconds to "Finished!"."""
    sent = {}
    for caller in callers:
        caller.send(b"y")
        sent[caller] = time.perf_counter()
    took = {}
    deadline = time.monotonic() + 120
    while len(took) < len(callers):
        waiting = [c for c in callers if c not in took]
        ready, _, _ = select.select([c.read_fd for c in waiting], [], [], 1.0)
        now = time.perf_counter()
        for caller in waiting:
            if caller.read_fd in ready:
                caller.pump(0)
            if caller.data.find(FINISHED, caller.mark) >= 0:
                took[caller] = now - sent[caller]
        if time.monotonic() > deadline:
            raise RuntimeError("%d nodes did not finish their Add" % (len(callers) - len(took)))
    return [took[c] for c in callers]


class Nodes:
    """Doors at their menus, each with its caller, on one BBS."""

    def __init__(self, bbs, scratch, count):
        self.doors = [benchlib.start_door(bbs, "listen:127.0.0.1:0", scratch) for _ in range(count)]
        self.callers = []
        for door in self.doors:
            self.callers.append(benchlib.Caller.telnet_to(door.listen_address(timeout=60)))
        for caller in self.callers:
            caller.expect(benchlib.MENU_PROMPT, timeout=60)

    def close(self):
        for door in self.doors:
            door.kill()
        for caller in self.callers:
            caller.close()


def single_adds(nodes, runs=5):
    caller = nodes.callers[0]
    times = []
    for i in range(runs):
        to_question(caller, b"Single %d" % i)
        times.extend(confirm_all([caller]))
        back_to_menu(caller)
    return statistics.median(times)


def adds_at_once(nodes, rounds):
    """[(first, median, slowest)] of each round of every node confirming at once."""
    results = []
    for r in range(rounds):
        for n, caller in enumerate(nodes.callers):
            to_question(caller, b"Round %d node %d" % (r, n))
        times = sorted(confirm_all(nodes.callers))
        results.append((times[0], statistics.median(times), times[-1]))
        for caller in nodes.callers:
            back_to_menu(caller)
    return results


def at_once_figures(label, bbs, scratch, options, goal):
    nodes = Nodes(bbs, scratch, options.nodes)
    try:
        single = single_adds(nodes)
        rounds = adds_at_once(nodes, options.rounds)
    finally:
        nodes.close()
    spread = max(slowest - first for first, _, slowest in rounds)
    slowest = max(s for _, _, s in rounds)
    detail = "; ".join("%.0f/%.0f/%.0f" % (f * 1000, m * 1000, s * 1000) for f, m, s in rounds)
    figure("%s, %d at once: slowest - first" % (label, options.nodes), "%.0f ms" % (spread * 1000),
           goal(spread, slowest, single), "first/median/slowest ms a round: " + detail)
    figure("%s, one node alone" % label, "%.1f ms" % (single * 1000), "",
           "slowest at once / alone: %.2fx" % (slowest / single))


def release_figures(bbs, scratch, releases):
    """The door's and a list command's time from flock(1)'s end to the end of their wait."""
    nodes = Nodes(bbs, scratch, 1)
    door_ms = []
    try:
        caller = nodes.callers[0]
        for i in range(releases):
            to_question(caller, b"Released %d" % i)
            holder = subprocess.Popen(["flock", "-x", bbs.board_list, "sleep", "1"])
            time.sleep(0.2)  # the lock taken
            caller.send(b"y")
            caller.expect(b"Saving entry ... ")
            holder.wait()
            released = time.perf_counter()
            caller.expect(FINISHED)
            door_ms.append((time.perf_counter() - released) * 1000)
            back_to_menu(caller)
    finally:
        nodes.close()
    figure("flock(1) let go: waiting Add finished", "%.2f ms" % statistics.median(door_ms),
           "< %.0f ms: %s" % (GOAL_RELEASE_MS, verdict(statistics.median(door_ms) < GOAL_RELEASE_MS)),
           "maximum %.2f ms of %d" % (max(door_ms), releases))

    command = [benchlib.KEZBOARD, bbs.drive_option, "boards"]
    alone_ms, waited_ms = [], []
    for _ in range(releases):
        start = time.perf_counter()
        subprocess.run(command, cwd=bbs.door_dir, stdout=subprocess.DEVNULL, check=True)
        alone_ms.append((time.perf_counter() - start) * 1000)
        holder = subprocess.Popen(["flock", "-x", bbs.board_list, "sleep", "1"])
        time.sleep(0.2)
        boards = subprocess.Popen(command, cwd=bbs.door_dir, stdout=subprocess.DEVNULL)
        holder.wait()
        released = time.perf_counter()
        if boards.wait() != 0:
            raise RuntimeError("kezboard boards ended with exit code %d" % boards.returncode)
        waited_ms.append((time.perf_counter() - released) * 1000)
    figure("flock(1) let go: waiting `boards` ended", "%.2f ms" % statistics.median(waited_ms), "",
           "its own run with the list free: %.2f ms (medians of %d)" % (statistics.median(alone_ms),
                                                                        releases))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big", type=int, default=1000000, help="boards of the big list")
    parser.add_argument("--small", type=int, default=1000, help="boards of the small list")
    parser.add_argument("--releases", type=int, default=7)
    options = parser.parse_args()
    benchlib.require_door()
    if not shutil.which("flock"):
        sys.exit("lock_bench.py needs flock(1) (util-linux)")
    benchlib.header()
    root = tempfile.mkdtemp(prefix="kez-lock-bench-")
    try:
        small = benchlib.make_bbs(os.path.join(root, "small"), options.small)
        release_figures(small, root, options.releases)
        at_once_figures("%d boards" % options.small, small, root, options,
                        lambda spread, slowest, single: "<= %.1fx alone: %s" % (
                            GOAL_SMALL_RATIO, verdict(slowest <= GOAL_SMALL_RATIO * single)))
        big = benchlib.make_bbs(os.path.join(root, "big"), options.big)
        at_once_figures("%d boards" % options.big, big, root, options,
                        lambda spread, slowest, single: "<= %.0f ms: %s" % (
                            GOAL_SPREAD_S * 1000, verdict(spread <= GOAL_SPREAD_S)))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
