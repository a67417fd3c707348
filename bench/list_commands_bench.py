#!/usr/bin/env python3
"""The sysop's list commands on large lists, beside cp and cat of the same list in the same run.

Speed, at BOARDS boards (default 1,000,000; a 78 MB list): each command and its reference run
REPEAT times (default 5), one after the other in turns, each its own process, with standard
output into a file in the same directory; the figure is the median wall time of each, and the
ratio command / reference:
    boards                        beside  cat LIST > out
    remove 1                      beside  cp LIST copy       (the new list beside the old one)
    export --format=F -o out      beside  cat LIST > out     (F: csv, json, html)
    make 1 CONFIG                 beside  cp LIST copy       (the plain bulletin)
    make 1 --ansi CONFIG          beside  cp LIST copy, twice (the two bulletins)
The goal is at most 3 for each.

Memory: the commands' peak resident set (ru_maxrss of the process, from wait4):
    at 1,000 boards, boards --duplicates, remove --duplicates --dry-run and import of 1,000
    new boards, beside boards alone: the goal is within 1 MB of it;
    at LARGE boards (--large, default 10,000,000: a 780 MB list made here), the same
    commands: bytes a board above boards alone, the goal at most about 32.

    bench/list_commands_bench.py [--boards N] [--repeat R] [--large [N]] [--skip-speed]
    door: env KEZBOARD, else build/kezboard (a Release build gives the figures that count);
    needs GNU time as /usr/bin/time (scripts/install-deps --bench).
"""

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

KEZBOARD = kezlib.KEZBOARD
SOFTWARE = ["Wildcat!", "PCBoard", "Mystic", "Synchronet", "RemoteAccess", "Maximus"]


def write_list(path, boards, repeats_every=0):
    """boards lines of 76 characters, CR LF; every repeats_every-th board repeats a phone."""
    with open(path, "wb") as f:
        chunk = []
        for i in range(boards):
            phone = i if not repeats_every or i % repeats_every else i // 2
            line = "%-32s(%03d) %03d-%04d  %-14s %-10s  %s\r\n" % (
                "Bench Board %08d" % i, 100 + phone // 10000000 % 900, phone // 10000 % 1000, phone % 10000,
                SOFTWARE[i % len(SOFTWARE)], str(2400 * (1 + i % 12)), "YN"[i % 2])
            chunk.append(line.encode())
            if len(chunk) == 65536:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))


def write_import(path, count, first):
    with open(path, "w", newline="") as f:
        f.write("name,phone,software,baud,open24h\r\n")
        for i in range(count):
            n = first + i
            f.write("Imported %d,(9%02d) %03d-%04d,Mystic,33600,Y\r\n" % (n, n // 10000000 % 100, n // 10000 % 1000,
                                                                        n % 10000))


def run(args, cwd, out=None, must_pass=True):
    """Wall seconds and peak RSS (KiB) of one process (None for a failed one, unless it must pass)."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    # The peak is GNU time's figure for its child: a process forked from Python would count
    # the interpreter's pages it had before its exec.
    report = os.path.join(cwd, ".peak")
    with open(out or os.devnull, "wb") as sink:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", report] + args, cwd=cwd, stdout=sink,
                              stderr=subprocess.PIPE, env=env)
        wall = time.perf_counter() - start
    err = proc.stderr
    with open(report) as f:
        rss = int(f.read().split()[-1])
    if proc.returncode != 0 and not must_pass:
        print("  (%s exited %d: %s)" % (" ".join(args[1:]), proc.returncode, err.decode(errors="replace").strip()))
        return wall, None
    if proc.returncode != 0:
        sys.exit("%s exited %d: %s" % (" ".join(args), proc.returncode, err.decode(errors="replace")))
    return wall, rss


def make_door(root, boards, repeats_every=0):
    bbs = kezlib.make_bbs(root, sysop_level=100)
    write_list(bbs.board_list, boards, repeats_every)
    return bbs


def speed(root, boards, repeat):
    bbs = make_door(os.path.join(root, "speed"), boards)
    d = bbs.door_dir
    lst = bbs.board_list
    out = os.path.join(d, "out")
    copy = os.path.join(d, "copy")
    cases = [  # (name, command, its reference: a list of commands run one after the other)
        ("boards", ([KEZBOARD, "boards"], out), [(["cat", lst], out)]),
        ("remove 1", ([KEZBOARD, "remove", "1"], None), [(["cp", lst, copy], None)]),
        ("export csv", ([KEZBOARD, "export", "--format=csv", "-o", out], None), [(["cat", lst], out)]),
        ("export json", ([KEZBOARD, "export", "--format=json", "-o", out], None), [(["cat", lst], out)]),
        ("export html", ([KEZBOARD, "export", "--format=html", "-o", out], None), [(["cat", lst], out)]),
        ("make 1", ([KEZBOARD, bbs.drive_option, "make", "1", "KEZBOARD.CFG"], None), [(["cp", lst, copy], None)]),
        ("make 1 --ansi", ([KEZBOARD, bbs.drive_option, "make", "1", "--ansi", "KEZBOARD.CFG"], None),
         [(["cp", lst, copy], None), (["cp", lst, copy + "2"], None)]),
    ]
    size = os.path.getsize(lst)
    print("speed: %d boards, a list of %.1f MB, median of %d runs each, in turns with the reference"
          % (boards, size / 1e6, repeat))
    print("  %-16s %10s %10s %7s" % ("command", "seconds", "reference", "ratio"))
    worst = 0.0
    for name, (command, command_out), reference in cases:
        mine, theirs = [], []
        for _ in range(repeat):
            theirs.append(sum(run(args, d, o)[0] for args, o in reference))
            mine.append(run(command, d, command_out)[0])
        m, t = statistics.median(mine), statistics.median(theirs)
        worst = max(worst, m / t)
        print("  %-16s %10.3f %10.3f %7.2f" % (name, m, t, m / t))
    print("  worst ratio %.2f (goal: at most 3)" % worst)


def memory(root, boards, label):
    bbs = make_door(os.path.join(root, "memory-%d" % boards), boards, repeats_every=10)
    d = bbs.door_dir
    csv_path = os.path.join(root, "import-%d.csv" % boards)
    write_import(csv_path, 1000, boards)
    base = run([KEZBOARD, "boards"], d, os.path.join(d, "out"))[1]
    cases = [
        ("boards --duplicates", [KEZBOARD, "boards", "--duplicates"]),
        ("remove --duplicates --dry-run", [KEZBOARD, "remove", "--duplicates", "--dry-run"]),
        ("import 1,000 boards", [KEZBOARD, "import", "--format=csv", csv_path]),
    ]
    print("memory: %d boards (%s); boards alone %d KiB peak resident" % (boards, label, base))
    for name, command in cases:
        rss = run(command, d, os.path.join(d, "out"), must_pass=False)[1]
        if rss is None:
            continue
        print("  %-32s %8d KiB  %+8d KiB  %6.1f bytes a board" % (name, rss, rss - base,
                                                                  (rss - base) * 1024 / boards))
    shutil.rmtree(os.path.join(root, "memory-%d" % boards))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--boards", type=int, default=1000000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--large", type=int, nargs="?", const=10000000, default=0)
    parser.add_argument("--skip-speed", action="store_true")
    options = parser.parse_args()
    if not os.access(KEZBOARD, os.X_OK):
        sys.exit("no door at %s: build it first, or set KEZBOARD" % KEZBOARD)
    print("door: %s" % KEZBOARD)
    root = tempfile.mkdtemp(prefix="kez-list-bench-")
    try:
        if not options.skip_speed:
            speed(root, options.boards, options.repeat)
        memory(root, 1000, "goal: within 1 MB of boards alone")
        if options.large:
            memory(root, options.large, "goal: at most about 32 bytes a board")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
