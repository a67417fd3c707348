"""Waits that are not waits for a key, end to end: the real door in tmux for a telnet caller,
held in one place (a row of the table), and one of the ends the door must act on within a
second wherever it waits (a column): the BBS's SIGHUP and SIGTERM, the caller hanging up, the
sysop's F9, the caller's time running out, and the hold's own limit. Each case ends within its
bound, with its exit code, and leaves the board list whole.

The cases run side by side, each with its own BBS, door and caller, so the ones that take a
minute (the time limit) or half of one (the lock's limit) cost that only once."""

import fcntl
import os
import re
import signal
import time
import unittest

from kezlib import TempDirTest, make_bbs, write_drop_file
from remote_caller import Caller

LISTENING = re.compile(r"waiting for a caller on 127\.0\.0\.1:(\d+)")
BOARDS = ["Board %d" % n for n in range(1, 4)]


class Case:
    """One door for one caller, brought into a hold."""

    def __init__(self, test, row, column, minutes):
        self.row, self.column = row, column
        self.bbs = make_bbs(test.case_dir(), sysop_level=100, boards=BOARDS)
        write_drop_file(self.bbs, "GAP", name="Held Caller", level=20, minutes=minutes,
                        port=1, rate=2400)
        with open(self.bbs.board_list, "rb") as f:
            self.list_before = f.read()
        self.term = test.terminal()
        self.term.start(self.bbs, ["KEZBOARD.CFG"], options=["--com1=listen:127.0.0.1:0"])
        self.started = time.monotonic()
        port = int(LISTENING.search("\n".join(self.term.wait_for(LISTENING))).group(1))
        self.caller = Caller.telnet_to(("127.0.0.1", port))
        test.addCleanup(self.caller.close)
        self.caller.expect(b"Command Me: ")
        self.held_at = None
        self.ended_at = None
        self.code = None

    def list_is_whole(self):
        with open(self.bbs.board_list, "rb") as f:
            return f.read() == self.list_before


def prepare_list_lock(test, case):
    """Another program holds the list's lock, and the caller's Add is at its confirmation."""
    holder = open(case.bbs.board_list, "rb")
    test.addCleanup(holder.close)
    fcntl.flock(holder.fileno(), fcntl.LOCK_EX)
    case.caller.send(b"a")
    for leader, answer in ((b"........... ", b"Held Board"), (b".. ", b"5551234567"),
                           (b".. ", b"Soft"), (b".. ", b"2400"), (b".. ", b"y")):
        case.caller.expect(leader)
        case.caller.send(answer + b"\r")
    case.caller.expect(b"Save this entry (y/N)? ")


def enter_list_lock(case):
    """The caller says "y": the save waits for the lock."""
    case.caller.send(b"y")
    case.caller.expect(b"Saving entry ... ")


# Where the door is held: how it is brought to the edge of the hold, and how it enters it.
# The holds of the caller's line (XOFF, a caller who never reads, a DO/DONT flood) have their
# table beside the other line tests, in test_remote.Holds.
HOLDS = {
    "a lock held by another program during a save": (prepare_list_lock, enter_list_lock),
}


def send_signal(number):
    return lambda case: os.kill(case.term.door_pid(), number)


def hang_up(case):
    case.caller.close()


def press_f9(case):
    case.term.keys("F9")


# What ends the hold: how it is brought about once the door is held (None: it comes by
# itself), the caller's minutes, when the hold is entered (seconds after the door's start:
# a minute's time limit must run out inside a hold, not before its own limit), the exit code,
# and the seconds within which the door must end, counted from the trigger, or from the
# door's start for the time limit.
ENDS = {
    "SIGHUP": (send_signal(signal.SIGHUP), 30, 0, 0, 1.5),
    "SIGTERM": (send_signal(signal.SIGTERM), 30, 0, 143, 1.5),
    "hang-up": (hang_up, 30, 0, 0, 1.5),
    "F9": (press_f9, 30, 0, 0, 1.5),
    "time limit": (None, 1, 35, 0, 62.0),
    "the hold's own limit": (None, 30, 0, 101, 32.0),
}


class Holds(TempDirTest):
    def test_every_end_acts_on_every_hold(self):
        cases = []
        for column, (_, minutes, _, _, _) in ENDS.items():
            for row, (prepare, _) in HOLDS.items():
                case = Case(self, row, column, minutes)
                prepare(self, case)
                cases.append(case)
        def watch_until(moment):
            """Notes when each door ends, until the moment or until all have ended."""
            while True:
                for case in cases:
                    if case.code is None and case.held_at is not None:
                        case.code = case.term.exit_code()
                        if case.code is not None:
                            case.ended_at = time.monotonic()
                if time.monotonic() >= moment or all(c.code is not None for c in cases):
                    return
                time.sleep(0.05)

        # Into the holds, each at its time; the ends that need a trigger get it at once.
        for case in sorted(cases, key=lambda c: c.started + ENDS[c.column][2]):
            trigger, _, enter_after, _, _ = ENDS[case.column]
            watch_until(case.started + enter_after)
            HOLDS[case.row][1](case)
            case.held_at = time.monotonic()
            if trigger:
                watch_until(time.monotonic() + 0.3)  # well inside the hold
                case.held_at = time.monotonic()
                trigger(case)
        watch_until(time.monotonic() + 70)

        for case in cases:
            with self.subTest(hold=case.row, end=case.column):
                _, _, _, code, bound = ENDS[case.column]
                since = case.started if case.column == "time limit" else case.held_at
                self.assertEqual(case.code, code, "\n".join(case.term.screen()))
                self.assertLess(case.ended_at - since, bound)
                if case.column == "the hold's own limit":
                    self.assertGreater(case.ended_at - since, 28.0)
                self.assertTrue(case.list_is_whole())


if __name__ == "__main__":
    unittest.main()
