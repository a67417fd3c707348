#!/usr/bin/env python3
"""Runs the door once, non-interactively, through a nonstop listing of BOARDS boards and out,
optionally under a tool (valgrind); bench/instructions.sh uses it. Prints one line,
"bytes N": the bytes of the listing (from N at the first pause prompt to "Press <ENTER> for
Menu...").

  telnet   The door headless (--console=none) with COM1 listening on loopback and a telnet
           caller of this script on it: L, N at the first pause prompt, the whole listing
           read, ENTER, Q. N counts the bytes on the wire.
  local    The headless local listing: build/bench/local_listing, the real door and host with
           the same keys typed ahead at the local keyboard, --console=none, a drop file of a
           caller at the keyboard (COM0), no wire. The door writes the listing to its local
           console only, so nobody can count it here: N is "-". It is the same stream of
           bytes a caller gets (text and colour sequences, all through the local ANSI screen),
           so its length is the telnet run's for the same list.

    bench/listing_run.py telnet|local BOARDS [-- TOOL ARGS...]
"""

import argparse
import os
import shutil
import sys
import subprocess
import tempfile

import benchlib


def telnet_run(bbs, scratch, prefix):
    # Under valgrind everything is some 50 times slower: generous limits.
    door, caller = benchlib.telnet_session(bbs, scratch, prefix, menu_timeout=300)
    listed, _ = benchlib.nonstop_listing(caller, timeout=3600)
    caller.send(b"\r")
    caller.expect(benchlib.MENU_PROMPT, timeout=300)
    code = benchlib.quit_door(door, caller, timeout=300)
    if code != 0:
        raise SystemExit("the door ended with exit code %d: %r" % (code, door.stderr()[-600:]))
    return len(listed)


def local_run(bbs, scratch, prefix):
    argv = list(prefix) + [benchlib.bench_program("local_listing"), bbs.drive_option,
                           "--console=none", "KEZBOARD.CFG"]
    with open(os.path.join(scratch, "local-stderr"), "wb") as err:
        code = subprocess.run(argv, cwd=bbs.door_dir, stdin=subprocess.DEVNULL,
                                       stdout=err, stderr=err, timeout=3600).returncode
    if code != 0:
        with open(os.path.join(scratch, "local-stderr"), "rb") as f:
            raise SystemExit("the door ended with exit code %d: %r" % (code, f.read()[-600:]))
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["telnet", "local"])
    parser.add_argument("boards", type=int)
    parser.add_argument("prefix", nargs="*", help="a tool and its options to run the door under")
    options = parser.parse_args()
    benchlib.require_door()
    root = tempfile.mkdtemp(prefix="kez-listing-run-")
    try:
        bbs = benchlib.make_bbs(os.path.join(root, "bbs"), options.boards,
                                remote=options.mode == "telnet")
        run = telnet_run if options.mode == "telnet" else local_run
        count = run(bbs, root, options.prefix)
        print("bytes %s" % ("-" if count is None else count), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
