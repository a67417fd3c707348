#!/usr/bin/env python3
"""A caller who stops reading: the door in a nonstop listing over telnet whose caller has
stopped taking its bytes (the socket's buffers and the wire's full), measured for --seconds
(20) once the line is full: CPU as a share of one core and wake-ups per second, as
idle_bench.py counts them, beside the bare 50 ms poll loop over the same seconds. Goal: at
most one wake-up a second, as at a prompt.

    bench/stalled_caller_bench.py [--seconds 20] [--boards 50000]
    (door: env KEZBOARD, else build/kezboard; build/bench/poll_loop beside it)
"""

import argparse
import os
import shutil
import socket
import tempfile
import time

import benchlib
from benchlib import figure


def stalled_listing(bbs, scratch, seconds):
    """((share, wake-ups/s) of the door while its caller reads nothing, the same of the loop)."""
    door, caller = benchlib.telnet_session(bbs, scratch)
    caller.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    caller.send(b"l")
    caller.expect(benchlib.PAUSE_PROMPT)
    caller.send(b"N")
    time.sleep(3.0)  # the socket's buffers and the wire's fill; the door is then held
    loop = benchlib.start_poll_loop()
    try:
        pids = [door.process.pid, loop.pid]
        found = benchlib.measure_idle(pids, seconds)
    finally:
        benchlib.stop(loop)
    benchlib.hang_up(door, caller)
    return found[pids[0]], found[pids[1]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float, default=20, help="time measured (under the "
                        "wire's minute without output, which ends the call)")
    parser.add_argument("--boards", type=int, default=50000, help="boards in the listing")
    options = parser.parse_args()
    benchlib.require_door()
    benchlib.bench_program("poll_loop")
    benchlib.header()
    root = tempfile.mkdtemp(prefix="kez-stalled-bench-")
    try:
        bbs = benchlib.make_bbs(os.path.join(root, "big"), options.boards)
        door, loop = stalled_listing(bbs, root, options.seconds)
        benchlib.idle_figures("caller not reading a nonstop listing", options.seconds, door, loop)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
