#!/usr/bin/env python3
"""Remote benchmark: a telnet caller on loopback against the real door (headless).

Prints
  - the echo latency of a typed key (median and 99th percentile), at the Add form's first field;
  - the throughput of a nonstop listing of 100,000 boards, in bytes per second, beside a plain
    program sending the same bytes over the same kind of connection (loopback TCP, 16 KiB writes);
  - the writes per screen: the door's write calls for one menu (strace, when it is installed)
    and the chunks the caller's recv() returned for it;
  - the CPU of the door waiting 10 s for a remote key (utime + stime from /proc/PID/stat), as a
    share of one core. Target: under 1%.

    bench/remote_bench.py [--boards 100000] [--keys 300] [--seconds 10]
    (door: env KEZBOARD or build/kezboard)
"""

import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kezlib  # noqa: E402
from remote_caller import Caller, Door, sgr, start_door  # noqa: E402

PRESS_ENTER = b"Press <ENTER> for Menu..."
PAUSE_PROMPT = b"<S>top, <N>onstop, <ENTER> to continue"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def make_bbs(root, boards):
    bbs = kezlib.make_bbs(root, sysop_level=100)
    with open(bbs.board_list, "wb") as f:
        f.write(b"".join(kezlib.board_entry("Benchmark Board %06d" % i,
                                            baud=str(2400 * (1 + i % 12))).encode() + b"\r\n"
                         for i in range(boards)))
    kezlib.write_drop_file(bbs, "GAP", name="Bench Caller", level=20, minutes=60, port=1,
                           rate=19200)
    return bbs


def telnet_session(bbs, scratch, prefix=()):
    """The door listening on an ephemeral loopback port (under prefix, e.g. strace) and a
    caller connected to it, at the first menu."""
    if prefix:
        stderr_path = os.path.join(scratch, "traced-stderr")
        argv = list(prefix) + [kezlib.KEZBOARD, bbs.drive_option, "--console=none",
                               "--com1=listen:127.0.0.1:0", "KEZBOARD.CFG"]
        with open(stderr_path, "wb") as err:
            process = subprocess.Popen(argv, cwd=bbs.door_dir, stderr=err,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        door = Door(process, stderr_path)
    else:
        door = start_door(bbs, "listen:127.0.0.1:0", scratch)
    caller = Caller.telnet_to(door.listen_address())
    caller.expect(b"Command Me: ", timeout=30)
    return door, caller


def finish(door, caller):
    # A hang-up during a wait is seen only at the next wait; a BBS says SIGHUP at once.
    door.process.send_signal(signal.SIGHUP)
    try:
        door.wait_exit(timeout=30)
    finally:
        door.kill()
        caller.close()


def echo_latency(bbs, scratch, keys):
    door, caller = telnet_session(bbs, scratch)
    caller.send(b"a")
    caller.expect(b"BBS name ")
    caller.expect(sgr(14))  # the answer's colour: the field is ready
    samples = []
    for i in range(keys):
        key = bytes([ord("a") + i % 26])
        start = time.perf_counter()
        caller.send(key)
        caller.expect(key)
        samples.append(time.perf_counter() - start)
    finish(door, caller)
    samples.sort()
    return statistics.median(samples), samples[min(len(samples) - 1, int(len(samples) * 0.99))]


def listing_throughput(bbs, scratch):
    door, caller = telnet_session(bbs, scratch)
    caller.send(b"l")
    caller.expect(PAUSE_PROMPT)
    caller.send(b"N")
    start_bytes = len(caller.raw)
    start = time.perf_counter()
    caller.expect(PRESS_ENTER, timeout=600)
    elapsed = time.perf_counter() - start
    listed = caller.raw[start_bytes:]
    finish(door, caller)
    return listed, elapsed


def plain_throughput(payload):
    """The same bytes from a plain program over loopback TCP, written 16 KiB at a time."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def send():
        connection, _ = server.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        view = memoryview(payload)
        for i in range(0, len(view), 16384):
            connection.sendall(view[i:i + 16384])
        connection.close()

    sender = threading.Thread(target=send)
    sender.start()
    client = socket.create_connection(server.getsockname())
    received = 0
    start = time.perf_counter()
    while True:
        chunk = client.recv(65536)
        if not chunk:
            break
        received += len(chunk)
    elapsed = time.perf_counter() - start
    sender.join()
    client.close()
    server.close()
    return received, elapsed


def writes_per_screen(bbs, scratch):
    """Redraws the menu (an unknown key) and counts the door's writes and the caller's recv
    chunks for that one screen."""
    strace = shutil.which("strace")
    trace = os.path.join(scratch, "trace")
    prefix = [strace, "-f", "-e", "trace=write,sendto,sendmsg", "-o", trace] if strace else []
    door, caller = telnet_session(bbs, scratch, prefix)
    time.sleep(0.3)
    marker = os.path.getsize(trace) if strace else 0
    chunks = 0
    caller.send(b"x")  # not a command: the menu is drawn again from a cleared screen
    mark = len(caller.data)
    while caller.data.find(b"Command Me: ", mark) < 0:
        before = len(caller.raw)
        caller.pump(5)
        if len(caller.raw) > before:
            chunks += 1
    time.sleep(0.3)
    writes = None
    if strace:
        with open(trace) as f:
            f.seek(marker)
            writes = sum(1 for line in f if re.search(r"\b(write|sendto|sendmsg)\(", line)
                         and not re.search(r"\bwrite\(2,", line))
    caller.send(b"q")  # under strace a signal would reach strace, not the door
    door.wait_exit(timeout=30)
    caller.close()
    return writes, chunks


def waiting_cpu(bbs, scratch, seconds):
    door, caller = telnet_session(bbs, scratch)
    time.sleep(0.5)
    before = cpu_seconds(door.process.pid)
    time.sleep(seconds)
    used = cpu_seconds(door.process.pid) - before
    finish(door, caller)
    return used / seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--boards", type=int, default=100000)
    parser.add_argument("--keys", type=int, default=300)
    parser.add_argument("--seconds", type=float, default=10)
    options = parser.parse_args()
    root = tempfile.mkdtemp(prefix="kez-remote-bench-")
    try:
        small = make_bbs(os.path.join(root, "small"), 10)
        median, p99 = echo_latency(small, root, options.keys)
        print("echo latency of a typed key: median %.3f ms, p99 %.3f ms (%d keys)" % (
            median * 1000, p99 * 1000, options.keys))

        big = make_bbs(os.path.join(root, "big"), options.boards)
        listed, elapsed = listing_throughput(big, root)
        plain_bytes, plain_elapsed = plain_throughput(listed)
        print("nonstop listing of %d boards: %d bytes in %.2f s = %.0f bytes/s" % (
            options.boards, len(listed), elapsed, len(listed) / elapsed))
        print("plain program, same bytes over loopback TCP: %.0f bytes/s" % (
            plain_bytes / plain_elapsed))

        writes, chunks = writes_per_screen(small, root)
        print("writes per screen (the menu): %s door writes (strace), %d recv chunks" % (
            "n/a" if writes is None else writes, chunks))

        share = waiting_cpu(small, root, options.seconds)
        print("CPU of the door waiting %.0f s for a remote key: %.2f%% of a core (target < 1%%)"
              % (options.seconds, share * 100))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
