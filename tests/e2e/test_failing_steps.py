"""Every failing step tried: an Add, the sysop's Make, `make`, `remove`, `import` and
`export -o`, each on a list of a few boards, run again and again with the Nth file operation on
the BBS's files failing (N = 1, 2, ... until a run makes no N-th operation), and again with the
door killed there. The fault shim (tests/support/fault_shim.c, preloaded) makes the faults.

After every run: the list is whole (76-character lines and CR LF), holds every board it held
and the new ones only if the run says it added them, each once; kezboard.del holds whole lines;
the bulletins are the old pair or the new pair; the output is the old one or the new one; a
failed run leaves no temporary file and its exit code and log line name the failure. A killed
run may leave a temporary file: the next run of a command there clears it."""

import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import unittest

from kezlib import KEZBOARD, Bbs, TempDirTest, board_entry, make_bbs, read_log, write_drop_file

SHIM = os.environ.get("KEZ_FAULT_SHIM") or os.path.join(os.path.dirname(KEZBOARD), "tests", "libkez_fault_shim.so")
OLD = [board_entry("Old Board %d" % n, "(555) 100-%04d" % n).encode() for n in range(1, 6)]
NEW = board_entry("New Board", "(555) 010-9999", "Mystic", "38400").encode()
IMPORTED = [board_entry("Imported %d" % n, "(555) 200-%04d" % n, "Synchronet", "33600").encode()
            for n in range(1, 4)]
OLD_DELETED = board_entry("Removed Long Ago", "(555) 999-0000").encode() + b"\r\n"
MAX_STEPS = 400
BATCH = 16  # runs at once: most of a door's run is its pauses


def read(path):
    with open(path, "rb") as f:
        return f.read()


def lines(data):
    return [line for line in data.split(b"\r\n")[:-1]] if data.endswith(b"\r\n") or not data else None


class Run:
    """One run of a scenario: what it printed, its exit code, its log and the fault it met."""

    def __init__(self, done, log, report):
        self.code = done.returncode
        self.stdout = done.stdout
        self.log = [text for _, _, text in read_log(log)] if os.path.exists(log) else []
        self.fault = read(report).decode().strip() if os.path.exists(report) else None


@unittest.skipUnless(os.path.exists(SHIM), "no fault shim at " + SHIM)
class FailingSteps(TempDirTest):
    def setUp(self):
        super().setUp()
        self.template = make_bbs(os.path.join(self.tmp, "template"), sysop_level=100,
                                 boards=[line.decode() for line in OLD])
        write_drop_file(self.template, "GAP", name="Sam Sysop", level=100, port=1, rate=38400)
        with open(os.path.join(self.template.door_dir, "kezboard.del"), "wb") as f:
            f.write(OLD_DELETED)
        for name, text in (("bullet1.bbs", b"old plain\r\n"), ("bullet1.ans", b"old ansi\r\n")):
            with open(os.path.join(self.template.display_dir, name), "wb") as f:
                f.write(text)
        with open(os.path.join(self.template.root, "boards.csv"), "wb") as f:
            f.write(b"name,phone,software,baud,open24h\r\n" +
                    b"".join(b"Imported %d,555 200 %04d,Synchronet,33600,Y\r\n" % (n, n) for n in range(1, 4)) +
                    b"Old Board 1,(555) 100-0001,Wildcat!,14400,Y\r\n")
        with open(os.path.join(self.template.root, "out.csv"), "wb") as f:
            f.write(b"the old export\r\n")
        self.expected = {}

    # --- The scenarios ---------------------------------------------------------------------

    SCENARIOS = {
        # name: (argv after the door and its drive, keys on the caller's line)
        "Add": (["--console=none", "--com1=stdio", "KEZBOARD.CFG"],
                b"a" + b"New Board\r555 010 9999\rMystic\r38400\ry\ry\r" + b"\rq"),
        "sysop's Make": (["--console=none", "--com1=stdio", "KEZBOARD.CFG"], b"m1\ry\rq"),
        "make": (["make", "1", "--ansi", "KEZBOARD.CFG"], b""),
        "remove": (["remove", "2", "4"], b""),
        "import": (["import", "--format=csv", "../../boards.csv"], b""),
        "export -o": (["export", "--format=csv", "-o", "../../out.csv"], b""),
    }

    def fresh(self, where):
        shutil.rmtree(where, ignore_errors=True)
        shutil.copytree(self.template.root, where, symlinks=True)
        return Bbs(where)

    # A run that clears the temporary files a killed one left: one that replaces a file there.
    CLEARING = {"remove": (["remove", "--duplicates"], b"")}

    def run_scenario(self, bbs, scenario, fault_at=None, kill=False, named=False, clearing=False):
        args, keys = (self.CLEARING.get(scenario) if clearing else None) or self.SCENARIOS[scenario]
        log = bbs.root + ".log"
        report = bbs.root + ".fault"
        for path in (log, report):
            if os.path.exists(path):
                os.remove(path)
        env = dict(os.environ, LC_ALL="C.UTF-8", LD_PRELOAD=SHIM, KEZ_FAULT_DIR=bbs.root, KEZ_FAULT_REPORT=report)
        if fault_at is not None:
            env["KEZ_FAULT_AT"] = str(fault_at)
        if kill:
            env["KEZ_FAULT_KILL"] = "1"
        if named:
            env["KEZ_FAULT_NAMED"] = "1"
        # The caller's keys stay open until the door ends: the end of its input is a hang-up.
        door = subprocess.Popen([KEZBOARD, bbs.drive_option, "--log=" + log] + args, cwd=bbs.door_dir, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            door.stdin.write(keys)
            door.stdin.flush()
        except BrokenPipeError:
            pass  # a door that ended at its start
        stdout, _ = door.communicate(timeout=60) if not keys else (door.stdout.read(), door.wait(60))
        try:
            door.stdin.close()
        except BrokenPipeError:
            pass
        door.stdout.close()
        door.stderr.close()
        return Run(subprocess.CompletedProcess(door.args, door.returncode, stdout), log, report)

    def files(self, bbs):
        display = bbs.display_dir
        return {"list": read(bbs.board_list), "deleted": read(os.path.join(bbs.door_dir, "kezboard.del")),
                "plain": read(os.path.join(display, "bullet1.bbs")), "ansi": read(os.path.join(display, "bullet1.ans")),
                "out": read(os.path.join(bbs.root, "out.csv"))}

    def temporaries(self, bbs):
        return [p for p in glob.glob(os.path.join(bbs.root, "**", "*"), recursive=True)
                if re.fullmatch(r"KB[0-9A-F]{6}\.TMP", os.path.basename(p), re.I)]

    # --- What every run must leave ---------------------------------------------------------

    def check(self, scenario, bbs, run, old, new, kill):
        now = self.files(bbs)
        where = "%s, fault %s, exit %s, log %s" % (scenario, run.fault, run.code, run.log[-1:])
        listed = lines(now["list"])
        self.assertIsNotNone(listed, where)
        self.assertTrue(all(len(line) == 76 for line in listed), where)
        self.assertIsNotNone(lines(now["deleted"]), where)
        if not kill:
            self.assertRegex(run.log[-1], r"^end, exit code %d\b" % run.code, where)
        saved = any(text.startswith("board saved: ") for text in run.log)
        made = any(text.startswith("make: ") for text in run.log)
        finished = run.code == 0 and (scenario != "Add" or saved) and (scenario != "sysop's Make" or made)
        changed = [key for key in old if now[key] != old[key]]
        if scenario == "Add":
            self.assertIn(listed, (OLD, OLD + [NEW]), where)
            if saved or not kill:  # a killed door may have saved the board just before its log line
                self.assertEqual(saved, listed == OLD + [NEW], where)
        elif scenario in ("make", "sysop's Make"):
            pair = (now["plain"], now["ansi"])
            pairs = [(old["plain"], old["ansi"]), (new["plain"], new["ansi"])]
            if kill and run.fault and run.fault.split()[1].startswith("rename") and run.fault.endswith(".ans"):
                pairs.append((new["plain"], old["ansi"]))  # killed between the two renames
            self.assertIn(pair, pairs, where)
        elif scenario == "remove":
            kept = [OLD[0], OLD[2], OLD[4]]
            removed = OLD_DELETED + OLD[1] + b"\r\n" + OLD[3] + b"\r\n"
            self.assertIn(listed, (OLD, kept), where)
            if listed == kept:
                self.assertEqual(now["deleted"], removed, where)
            elif kill:
                self.assertIn(now["deleted"], (OLD_DELETED, OLD_DELETED + OLD[1] + b"\r\n", removed), where)
            else:
                self.assertEqual(now["deleted"], OLD_DELETED, where)
            # Nothing said that was not done: "removed" lines of a run that failed are taken back.
            if listed == OLD and not kill and re.search(rb"^removed ", run.stdout, re.M):
                self.assertIn(b"not removed after all", run.stdout, where)
        elif scenario == "import":
            self.assertIn(listed, (OLD, OLD + IMPORTED), where)
            # "added:" only for boards that are on the list when the command ends.
            added = re.findall(rb"^added: ", run.stdout, re.M)
            if not kill:
                self.assertEqual(len(added), 3 if listed == OLD + IMPORTED else 0, where)
        elif scenario == "export -o":
            self.assertIn(now["out"], (old["out"], new["out"]), where)
        others = {"Add": ["list"], "remove": ["list", "deleted"], "import": ["list"], "export -o": ["out"],
                  "make": ["plain", "ansi"], "sysop's Make": ["plain", "ansi"]}[scenario]
        self.assertEqual([key for key in changed if key not in others], [], where)
        if kill:
            return finished
        # A run that failed changed nothing and says why; one that went on despite the fault did
        # all of its work.
        if finished:
            self.assertEqual({key: now[key] for key in others}, {key: new[key] for key in others}, where)
        else:
            self.assertEqual(changed, [], where)
            self.assertTrue(run.log and re.search(r"(run-time error \d{3} at [0-9A-F]{4}:[0-9A-F]{4}: /|"
                                                  r"start-up error)", run.log[-1]), where)
        temporaries = self.temporaries(bbs)
        if temporaries:  # only one the fault kept the program from removing
            self.assertTrue(run.fault and run.fault.split()[1].startswith("unlink"), (where, temporaries))
        return finished

    def loop(self, scenario, kill=False, named=False):
        bbs = self.fresh(os.path.join(self.tmp, "clean"))
        old = self.files(bbs)
        clean = self.run_scenario(bbs, scenario, named=named)
        self.assertEqual(clean.code, 0, (scenario, clean.stdout, clean.log))
        new = self.files(bbs)
        self.assertNotEqual(new, old, scenario)
        self.assertEqual(self.temporaries(bbs), [])

        def step(n):
            bbs = self.fresh(os.path.join(self.tmp, "step%d" % n))
            return bbs, self.run_scenario(bbs, scenario, fault_at=n, kill=kill, named=named)

        with concurrent.futures.ThreadPoolExecutor(BATCH) as pool:
            for first in range(1, MAX_STEPS, BATCH):
                for n, (bbs, run) in zip(range(first, first + BATCH), pool.map(step, range(first, first + BATCH))):
                    if run.fault is None:  # no N-th operation: the run did all there is, untouched
                        self.assertEqual(self.files(bbs), new, (scenario, n))
                        return n
                    with self.subTest(scenario=scenario, step=n, fault=run.fault):
                        self.check(scenario, bbs, run, old, new, kill)
                        if kill and self.temporaries(bbs):
                            # The next run in that directory clears what the killed one left.
                            again = self.run_scenario(bbs, scenario, named=named, clearing=True)
                            self.assertEqual(self.temporaries(bbs), [],
                                             (scenario, n, run.fault, again.code, again.stdout))
                    shutil.rmtree(bbs.root)
        self.fail("%s: still a fault at step %d" % (scenario, MAX_STEPS))

    def test_kezboard_del_gets_whole_lines_whatever_the_kill(self):
        """More removed boards than one write holds: kezboard.del grows a whole line at a time."""
        boards = [board_entry("Board %03d" % n, "(555) 300-%04d" % n).encode() for n in range(1, 121)]
        removed = boards[:100]
        with open(self.template.board_list, "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in boards))
        self.SCENARIOS = dict(self.SCENARIOS, many=(["remove", "1-100"], b""))
        for n in range(1, MAX_STEPS):
            bbs = self.fresh(os.path.join(self.tmp, "many%d" % n))
            run = self.run_scenario(bbs, "many", fault_at=n, kill=True)
            listed = lines(read(bbs.board_list))
            deleted = lines(read(os.path.join(bbs.door_dir, "kezboard.del")))
            where = (n, run.fault)
            self.assertIn(listed, (boards, boards[100:]), where)
            self.assertIsNotNone(deleted, where)
            self.assertEqual(deleted[0], OLD_DELETED[:-2], where)
            self.assertEqual(deleted[1:], removed[:len(deleted) - 1], where)  # whole lines, in order
            if listed == boards[100:]:
                self.assertEqual(deleted[1:], removed, where)
            shutil.rmtree(bbs.root)
            if run.fault is None:
                self.assertGreater(n, 5)
                return
        self.fail("still a fault at step %d" % MAX_STEPS)

    def test_each_failing_step(self):
        for named in (False, True):
            for scenario in self.SCENARIOS:
                with self.subTest(scenario=scenario, named=named):
                    self.assertGreater(self.loop(scenario, named=named), 5)

    def test_killed_at_each_step(self):
        for named in (False, True):
            for scenario in self.SCENARIOS:
                with self.subTest(scenario=scenario, named=named):
                    self.assertGreater(self.loop(scenario, kill=True, named=named), 5)


if __name__ == "__main__":
    unittest.main()
