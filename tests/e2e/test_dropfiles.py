"""The door started by each of the seven BBS types from its drop file: the caller on the status
area, and every start-up message for a missing, a read-only and a damaged drop file."""

import itertools
import os
import shutil
import subprocess
import unittest

from kezlib import (DROP_FILES, KEZBOARD, TIMEOUT, TempDirTest, as_nobody, make_bbs,
                    open_to_nobody, run_headless, write_drop_file)

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers")

# BBS type, name as the status area shows it, security level, minutes left.
CALLERS = [
    ("GAP", "Ann Reader", 20, 45),
    ("RBBS", "ANN READER", 30, 50),      # DORINFO1.DEF: first and last name, as RBBS writes them
    ("WC", "Bo Lindqvist", 55, 38),
    ("SF", "Cy Ostrander", 10, 59),
    ("PCB", "Dee Farrow", 255, 12),      # USERS holds the level as an unsigned byte
    ("TRITEL", "Eli Ramos", 49, 7),
    ("DOOR32", "Fay Okafor", 61, 33),    # comm type 0: a local caller
]
SYSOP_LEVEL = 50

# The "reading" message of each text format, for a number line that holds a word.
DAMAGED = {
    "GAP": (15, "ERROR: Could not read from file: C:\\BBS\\DOOR.SYS"),
    "RBBS": (11, "ERROR reading from file: C:\\BBS\\DORINFO1.DEF"),
    "WC": (4, "ERROR reading from file: C:\\BBS\\CALLINFO.BBS!"),
    "SF": (7, "ERROR reading from file: C:\\BBS\\SFDOORS.DAT!"),
    "TRITEL": (4, "ERROR reading from file: C:\\BBS\\TRITEL.SYS!"),
    "DOOR32": (8, "ERROR reading from file: C:\\BBS\\DOOR32.SYS!"),
}


def console_text(stderr):
    """What the headless door wrote on its console, as text (UTF-8, or raw CP437 bytes)."""
    try:
        return stderr.decode("utf-8")
    except UnicodeDecodeError:
        return stderr.decode("cp437")


class DropFileCallers(TempDirTest):
    def test_each_bbs_type_starts_the_door_for_its_caller(self):
        # Each drop file and the configuration as DOS writes them, and as saved on Linux.
        for (bbs_type, name, level, minutes), line_end in itertools.product(CALLERS, (b"\r\n", b"\n")):
            with self.subTest(bbs_type=bbs_type, line_end=line_end):
                bbs = make_bbs(self.case_dir(), bbs_type=bbs_type.lower(),
                               sysop_level=SYSOP_LEVEL, line_end=line_end)
                write_drop_file(bbs, bbs_type, name=name.title(), level=level,
                                minutes=minutes, port=0, rate=0, line_end=line_end)
                term = self.terminal()
                term.start(bbs, ["KEZBOARD.CFG"])
                term.wait_for("Use Kez Software!", row=24)
                screen = term.screen()
                row24, row25 = screen[23], screen[24]
                self.assertEqual(row24[1:2 + len(name)], name + " ", row24)
                self.assertEqual(row25[1:17 + len(str(level))],
                                 "Security Level: %d" % level, row25)
                self.assertEqual(row25[51:58], "(LOCAL)", row25)
                self.assertEqual(row25[65:79], "Time Left :%3d" % minutes, row25)
                # The sysop test takes the caller's level from the drop file.
                self.assertEqual("<M>ake Bulletins" in "\n".join(screen),
                                 level >= SYSOP_LEVEL, screen)
                term.keys("q")
                self.assertEqual(term.wait_exit(), 0)
                term.close()

    def test_host_paths_on_the_command_line_and_in_the_configuration(self):
        # A BBS on Linux names the configuration and its directory as its host does, with a
        # drive mapped all the same; the bulletins go to the display directory under it.
        bbs = make_bbs(self.tmp, sysop_level=SYSOP_LEVEL, bbs_dir_line=os.path.join(self.tmp, "BBS"),
                       boards=["Board 1"])
        write_drop_file(bbs, "GAP", name="Ann Reader", level=SYSOP_LEVEL)
        term = self.terminal()
        term.start(bbs, [bbs.config])
        term.wait_for("Command Me:")
        self.assertIn("Ann Reader", term.row(24))
        term.keys("m")
        term.wait_for("What bulletin number (1..99) ? ")
        term.text("7", enter=True)
        term.wait_for("Use ANSI color (y/N) ? ")
        term.keys("n")
        term.wait_for("Press <ENTER> for Menu...")
        self.assertEqual([n.lower() for n in os.listdir(bbs.display_dir)], ["bullet7.bbs"])
        term.keys("Enter")
        term.wait_for("Command Me:")
        term.keys("q")
        self.assertEqual(term.wait_exit(), 0)


class DropFilesOfTodaysBbses(TempDirTest):
    """Drop files as BBS packages of today write them, read by the check with the door's readers."""

    def check_caller(self, bbs, options=()):
        done = subprocess.run([KEZBOARD, "check", bbs.drive_option, "--com1=stdio"] + list(options) +
                              ["KEZBOARD.CFG"], cwd=bbs.door_dir, capture_output=True, text=True,
                              timeout=TIMEOUT)
        items = dict(line.partition(": ")[::2] for line in done.stdout.splitlines())
        return done, items

    def test_callinfo_rate_codes(self):
        # Past 19200 the codes of today's BBSes: 6 is 38400, 7 a rate the BBS's table lacks.
        for code, rate in ((0, 2400), (1, 300), (2, 1200), (3, 9600), (4, 19200), (5, None),
                           (6, 38400), (7, 38400), (8, None)):
            with self.subTest(code=code):
                bbs = make_bbs(self.case_dir(), bbs_type="WC")
                write_drop_file(bbs, "WC", port=1, rate=2400, override={2: str(code)})
                done, items = self.check_caller(bbs)
                self.assertIn(", port 1 at %d, node" % rate if rate else ", local (rate 0), node",
                              items["caller"], done.stdout)
        # Synchronet's own CALLINFO.BBS (code 6) through the same reader.
        bbs = make_bbs(self.case_dir(), bbs_type="WC")
        shutil.copy(os.path.join(PEERS, "synchronet", "WCS-CALLINFO.BBS"), os.path.join(bbs.bbs_dir, "CALLINFO.BBS"))
        done, items = self.check_caller(bbs)
        self.assertIn("Ann Reader, level 50, 239 minutes left, ANSI on, port 1 at 38400", items["caller"])

    def test_the_drop_file_option_names_synchronets_dorinfo_of_node_2(self):
        bbs = make_bbs(self.case_dir(), bbs_type="RBBS")
        shutil.copy(os.path.join(PEERS, "synchronet", "node2-DORINFO2.DEF"),
                    os.path.join(bbs.bbs_dir, "DORINFO2.DEF"))
        done, items = self.check_caller(bbs, ["--drop-file=DORINFO2.DEF"])
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("C:\\BBS\\DORINFO2.DEF", items["drop file"])
        self.assertIn("SAM SYSOP, level 90, 546 minutes left, ANSI on, port 1 at 38400", items["caller"])
        # Without the option the door looks for DORINFO1.DEF, and says so.
        done, items = self.check_caller(bbs)
        self.assertIn("ERROR: C:\\BBS\\DORINFO1.DEF not found!", items["drop file"])


class DropFileMessages(TempDirTest):
    def assert_message(self, bbs, message, prefix=()):
        result = run_headless(bbs, ["KEZBOARD.CFG"], prefix=prefix)
        text = console_text(result.stderr)
        self.assertEqual(result.returncode, 0, text)
        self.assertIn("\u25a0 " + message, text)
        self.assertNotIn("Command Me:", text)

    def bbs_for(self, bbs_type, **drop):
        bbs = make_bbs(self.case_dir(), bbs_type=bbs_type)
        write_drop_file(bbs, bbs_type, **drop)
        return bbs

    def test_missing_drop_file(self):
        for bbs_type, file_name in DROP_FILES.items():
            with self.subTest(bbs_type=bbs_type):
                bbs = make_bbs(self.case_dir(), bbs_type=bbs_type)
                self.assert_message(bbs, "ERROR: C:\\BBS\\%s not found!" % file_name)

    def test_read_only_drop_file_counts_as_missing(self):
        for bbs_type, file_name in DROP_FILES.items():
            with self.subTest(bbs_type=bbs_type):
                bbs = self.bbs_for(bbs_type)
                open_to_nobody(self.tmp)
                os.chmod(os.path.join(bbs.bbs_dir, file_name), 0o444)
                self.assert_message(bbs, "ERROR: C:\\BBS\\%s not found!" % file_name,
                                    prefix=as_nobody())

    def test_damaged_number_line(self):
        for bbs_type, (line, message) in DAMAGED.items():
            with self.subTest(bbs_type=bbs_type):
                bbs = self.bbs_for(bbs_type, override={line: "twelve"})
                self.assert_message(bbs, message)

    def test_pcboard_and_users_faults(self):
        def short_pcboard(bbs):
            path = os.path.join(bbs.bbs_dir, "PCBOARD.SYS")
            with open(path, "r+b") as f:
                f.truncate(100)

        def record_zero(bbs):
            with open(os.path.join(bbs.bbs_dir, "PCBOARD.SYS"), "r+b") as f:
                f.seek(23)
                f.write(b"\0\0")

        def no_users(bbs):
            os.remove(os.path.join(bbs.bbs_dir, "USERS"))

        cases = [
            (short_pcboard, "ERROR reading from file: C:\\BBS\\PCBOARD.SYS!"),
            (record_zero, "ERROR reading from file: C:\\BBS\\USERS!"),
            (no_users, "ERROR: C:\\BBS\\USERS not found!"),
        ]
        for damage, message in cases:
            with self.subTest(message=message):
                bbs = self.bbs_for("PCB")
                damage(bbs)
                self.assert_message(bbs, message)


if __name__ == "__main__":
    unittest.main()
