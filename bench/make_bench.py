#!/usr/bin/env python3
"""Make at the speed of the disk: `kezboard make` (plain, and with --ansi) over a list of
1,000,000 boards (76 MB; --boards N for another size), beside `cp` of the same list into the
same display directory, each run in turn, interleaved, several rounds (--rounds), in a scratch
directory on the same file system (--dir, default the system's temporary directory).

Printed: the median wall time of each (time from start to exit of the process, page cache warm:
every file was read once before), and the ratio of each make to cp; the goal is 3x at most.
The bulletins are checked against a model of the Make's pages (the same bytes byte for byte
as the unit tests' expectations) on the first round."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import kezlib  # noqa: E402

GOAL_RATIO = 3.0
HEADING = b"BBS Name                        Phone Number    BBS Type       Max Baud   24hr"


def expected_bulletin(lines, ansi):
    pages = (len(lines) + 18) // 19
    out = []
    for n, line in enumerate(lines):
        if n % 19 == 0:
            page = b"@CLS@* Page %d of %d *" % (n // 19 + 1, pages)
            if ansi:
                out.append(b"\x1b[1;35m" + page + b"\x1b[1;33m\r\n" + HEADING + b"\r\n" + b"-" * 78 +
                           b"\r\n\x1b[0m")
            else:
                out.append(page + b"\r\n" + HEADING + b"\r\n" + b"-" * 78 + b"\r\n")
        out.append(line[:78] + b"\r\n")
    return b"".join(out)


def timed(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--boards", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--dir", default=None, help="scratch directory's parent")
    args = parser.parse_args()
    if not os.access(kezlib.KEZBOARD, os.X_OK):
        sys.exit("no door at %s: build it first, or set KEZBOARD" % kezlib.KEZBOARD)

    scratch = tempfile.mkdtemp(prefix="kez-make-bench-", dir=args.dir)
    try:
        bbs = kezlib.make_bbs(scratch, sysop_level=100)
        lines = [kezlib.board_entry("Benchmark Board %07d" % i, "(555) %03d-%04d" % (i // 10000 % 1000, i % 10000),
                                    baud=str(2400 * (1 + i % 12))).encode() for i in range(args.boards)]
        with open(bbs.board_list, "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))
        size = os.path.getsize(bbs.board_list)
        copy = os.path.join(bbs.display_dir, "copy.lst")
        runs = {
            "cp": ["cp", bbs.board_list, copy],
            "make": [kezlib.KEZBOARD, bbs.drive_option, "make", "1", "KEZBOARD.CFG"],
            "make --ansi": [kezlib.KEZBOARD, bbs.drive_option, "make", "2", "--ansi", "KEZBOARD.CFG"],
        }
        times = {name: [] for name in runs}
        for round_ in range(args.rounds + 1):
            for name, argv in runs.items():
                took = timed(argv, bbs.door_dir)
                if round_ > 0:  # the first round warms the page cache
                    times[name].append(took)
            if round_ == 0:
                for number, ansi in ((1, False), (2, True)):
                    path = os.path.join(bbs.display_dir, "bullet%d.%s" % (number, "bbs"))
                    with open(path, "rb") as f:
                        if f.read() != expected_bulletin(lines, False):
                            sys.exit("%s is not the bulletin Make writes" % path)
                with open(os.path.join(bbs.display_dir, "bullet2.ans"), "rb") as f:
                    if f.read() != expected_bulletin(lines, True):
                        sys.exit("bullet2.ans is not the bulletin Make writes")
        cp = statistics.median(times["cp"])
        print("list: %d boards, %.1f MB; %d rounds, medians" % (args.boards, size / 1e6, args.rounds))
        for name in runs:
            median = statistics.median(times[name])
            ratio = median / cp
            verdict = "" if name == "cp" else ("  ok (goal %.0fx)" % GOAL_RATIO if ratio <= GOAL_RATIO
                                               else "  OVER the goal of %.0fx" % GOAL_RATIO)
            print("%-12s %8.1f ms  %5.2fx cp%s" % (name, median * 1000, ratio, verdict))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
