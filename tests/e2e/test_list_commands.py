"""The sysop's commands for the board list, on the real binary: boards, remove (also while
eight nodes Add), make against the sysop's interactive Make, export read back by real
parsers, and import with its round trip and the Add form's rules."""

import csv
import html.parser
import io
import json
import os
import re
import shutil
import subprocess
import time
import unittest

import signal
import sys

from kezlib import (KEZBOARD, TIMEOUT, TempDirTest, as_nobody, board_entry, make_bbs, open_to_nobody, read_log,
                    write_drop_file)

BOX = "\u2500"  # CP437 byte C4h


def read(path):
    with open(path, "rb") as f:
        return f.read()


def list_path(directory):
    names = [n for n in os.listdir(directory) if n.lower() == "kezboard.lst"]
    return os.path.join(directory, names[0]) if names else None


def lines_of(data):
    """The list's lines as a DOS reader sees them: up to the first Ctrl-Z, ended by CR, CR LF
    or a lone LF."""
    visible = data.split(b"\x1a", 1)[0]
    lines = re.split(rb"\r\n|\r|\n", visible)
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def fields_of(line):
    """What export makes of a list line: its columns without their fill blanks."""
    text = line.decode("cp437")
    return {"name": text[0:32].rstrip(" "), "phone": text[32:46].rstrip(" "),
            "software": text[48:62].rstrip(" "), "baud": text[63:73].rstrip(" "),
            "open24h": len(text) >= 76 and text[75] == "Y"}


def entry(name, phone="(555) 555-0100", software="Wildcat!", baud="14400", h24=True):
    return board_entry(name, phone, software, baud, h24).encode("cp437")


class ListCommandTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.dir = os.path.join(self.tmp, "door")
        os.makedirs(self.dir)

    def write_list(self, lines, tail=b"", directory=None):
        with open(os.path.join(directory or self.dir, "kezboard.lst"), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines) + tail)

    def run_command(self, *args, env=None, cwd=None, check=None):
        run_env = dict(os.environ, LC_ALL="C.UTF-8")
        run_env.update(env or {})
        done = subprocess.run([KEZBOARD] + list(args), cwd=cwd or self.dir, capture_output=True,
                              timeout=60, env=run_env)
        if check is not None:
            self.assertEqual(done.returncode, check, (args, done.stdout, done.stderr))
        return done


class Boards(ListCommandTest):
    LIST = [entry("Alpha " + BOX + " BBS", "(555) 123-4567"), entry("Beta", "(555) 222-3333"),
            entry("Alpha again", "(555) 123-4567", h24=False), b"a hand-edited note",
            entry("Gamma", "(555) 222-3333")]

    def test_numbers_character_sets_and_repeats(self):
        self.write_list(self.LIST, tail=b"\x1ahidden " + entry("Hidden"))
        cases = [  # (arguments, locale, expected standard output)
            ([], "C.UTF-8",
             b"".join(b"%3d " % n + line.decode("cp437").encode() + b"\n"
                      for n, line in enumerate(self.LIST, 1))),
            ([], "C", b"".join(b"%3d " % n + line + b"\n" for n, line in enumerate(self.LIST, 1))),
            (["--duplicates"], "C.UTF-8",
             b"  3 " + self.LIST[2] + b"  (phone of 1)\n" +
             b"  5 " + self.LIST[4] + b"  (phone of 2)\n"),
        ]
        for args, locale, expected in cases:
            with self.subTest(args=args, locale=locale):
                done = self.run_command("boards", "--dir=" + self.dir, *args, env={"LC_ALL": locale},
                                 cwd=self.tmp, check=0)
                self.assertEqual(done.stdout, expected)
                self.assertEqual(done.stderr, b"")

    def test_a_terminal_gets_the_listings_heading(self):
        self.write_list(self.LIST[:2])
        term = self.terminal(width=100, utf8=True)
        term.run([KEZBOARD, "boards"], self.dir, env={"LC_ALL": "C.UTF-8"})
        self.assertEqual(term.wait_exit(), 0)
        rows = [row.rstrip() for row in term.screen()[:4]]
        self.assertEqual(rows, [" " * 4 + "BBS Name                        Phone Number    BBS Type       Max Baud 24hr",
                                " " * 4 + "-" * 76,
                                "  1 " + self.LIST[0].decode("cp437").rstrip(),
                                "  2 " + self.LIST[1].decode("cp437").rstrip()])

    def test_a_reader_that_stops_reading(self):
        boards = [entry("Board %04d" % n, "(555) 555-%04d" % (n % 1500)) for n in range(3000)]
        cases = [  # (arguments, exit code, boards left): more output than a pipe holds
            (["boards"], 0, 3000),
            (["export", "--format=json"], 0, 3000),
            (["remove", "--duplicates"], 0, 1500),  # finishes its work unseen
        ]
        for args, code, left in cases:
            with self.subTest(args=args):
                self.write_list(boards)
                proc = subprocess.Popen([KEZBOARD] + args, cwd=self.dir, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                self.assertEqual(len(proc.stdout.read(100)), 100)
                proc.stdout.close()  # as `| head -1` does
                self.assertEqual(proc.wait(TIMEOUT), code)
                self.assertEqual(proc.stderr.read(), b"")
                proc.stderr.close()
                self.assertEqual(len(lines_of(read(list_path(self.dir)))), left)
        # However small the output: the reader gone before the command writes, the work done.
        with open(os.path.join(self.tmp, "new.csv"), "w") as f:
            f.write("name,phone\nNew board,555 999 0000\n")
        for args, left in ((["remove", "2"], 2999), (["import", "--format=csv", os.path.join(self.tmp, "new.csv")], 3001)):
            with self.subTest(args=args, reader="gone at once"):
                self.write_list(boards)
                proc = subprocess.Popen([KEZBOARD] + args, cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                proc.stdout.close()  # as `| true` does
                self.assertEqual(proc.wait(TIMEOUT), 0)
                self.assertEqual(proc.stderr.read(), b"")
                proc.stderr.close()
                self.assertEqual(len(lines_of(read(list_path(self.dir)))), left)
        # A full disk is still the write error it is.
        with open("/dev/full", "wb") as full:
            done = subprocess.run([KEZBOARD, "boards"], cwd=self.dir, stdout=full, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
        self.assertEqual(done.returncode, 101)

    def test_usage_errors_exit_1_with_one_line(self):
        self.write_list(self.LIST)
        before = read(list_path(self.dir))
        for args in (["boards", "--dry-run"], ["boards", "--bogus"], ["boards", "extra"], ["remove"], ["remove", "x-3"],
                     ["export"], ["export", "--format=xml"], ["export", "--format=csv", "-o", ""],
                     ["export", "--format=csv", "-o", "KEZBOARD.LST"], ["import", "--format=csv"],
                     ["make", "1"], ["make", "one", "KEZBOARD.CFG"]):
            with self.subTest(args=args):
                done = self.run_command(*args, check=1)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(b"kezboard " + args[0].encode() + b": "), done.stderr)
                self.assertEqual(read(list_path(self.dir)), before)


class Remove(ListCommandTest):
    LIST = [entry("Board %d" % n, "(555) 555-%04d" % (n % 4)) for n in range(1, 9)]

    def test_numbers_ranges_repeats_and_dry_run(self):
        tail = b"\x1a after the mark"
        long_line = b"L" * 300
        base = self.LIST[:4] + [long_line] + self.LIST[4:]
        cases = [  # (arguments, numbers of the lines removed, exit code)
            (["2", "6-8"], [2, 6, 7, 8], 0),
            (["--duplicates"], [6, 7, 8, 9], 0),  # boards 5-8 repeat the phones of 1-4
            (["5"], [5], 0),                       # a hand-edited line, named by its number
            (["3", "10"], [], 1),                  # no board 10: nothing removed
            (["--dry-run", "1-3"], [], 0),
        ]
        for args, removed, code in cases:
            with self.subTest(args=args):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.write_list(base, tail)
                os.chmod(os.path.join(self.dir, "kezboard.lst"), 0o640)  # as the nodes' group has it
                before = read(os.path.join(self.dir, "kezboard.lst"))
                done = self.run_command("remove", *args, check=code)
                kept = [line for n, line in enumerate(base, 1) if n not in removed]
                self.assertEqual(os.stat(list_path(self.dir)).st_mode & 0o777, 0o640)
                self.assertEqual(read(list_path(self.dir)), b"".join(l + b"\r\n" for l in kept) + tail)
                deleted = os.path.join(self.dir, "kezboard.del")
                if removed:
                    self.assertEqual(read(deleted), b"".join(base[n - 1] + b"\r\n" for n in removed))
                    reported = re.findall(rb"^removed (\d+)", done.stdout, re.M)
                    self.assertEqual([int(n) for n in reported], removed)
                else:
                    self.assertEqual(read(list_path(self.dir)), before)
                    self.assertFalse(os.path.exists(deleted) and read(deleted))
                if "--dry-run" in args:
                    self.assertEqual(re.findall(rb"^would remove (\d+)", done.stdout, re.M),
                                     [b"1", b"2", b"3"])
                if code == 1:
                    self.assertIn(b"no board 10", done.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 sorted(["kezboard.lst"] + (["kezboard.del"] if os.path.exists(deleted) else [])))

    def test_a_failed_removal_leaves_the_list_and_nothing_else(self):
        self.write_list(self.LIST)
        before = read(list_path(self.dir))
        os.makedirs(os.path.join(self.dir, "kezboard.del"))  # cannot be written
        done = self.run_command("remove", "1", check=5)
        self.assertEqual(done.stderr, b"kezboard remove: %s: Is a directory\n" %
                         os.path.join(self.dir, "kezboard.del").encode())
        self.assertEqual(read(list_path(self.dir)), before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["kezboard.del", "kezboard.lst"])

    def test_temporaries_of_killed_commands_are_cleared(self):
        web = os.path.join(self.tmp, "web")
        os.makedirs(web)
        cases = [  # (arguments, the directory of the new file)
            (["remove", "1"], self.dir),
            (["export", "--format=csv", "-o", os.path.join(web, "boards.csv")], web),
        ]
        for args, where in cases:
            with self.subTest(args=args):
                self.write_list(self.LIST)
                dead = "KBFFFFFE.TMP"  # beyond any process number the host gives
                running = "KB%06X.TMP" % os.getpid()
                for name in (dead, running):
                    with open(os.path.join(where, name), "wb") as f:
                        f.write(b"left behind")
                self.run_command(*args, check=0)
                self.assertFalse(os.path.exists(os.path.join(where, dead)))
                self.assertEqual(read(os.path.join(where, running)), b"left behind")

    def test_remove_while_eight_nodes_add(self):
        nodes, adds_each = 8, 20
        first = [entry("Old board %03d" % n, "(555) 777-%04d" % n) for n in range(100)]
        bbs = make_bbs(self.tmp, boards=[line.decode() for line in first])
        log = os.path.join(self.tmp, "door.log")
        doors = []
        for node in range(1, nodes + 1):
            node_dir = os.path.join(bbs.bbs_dir, "NODE%d" % node)
            os.makedirs(node_dir)
            write_drop_file(bbs, "GAP", name="Caller Number%d" % node, port=1, rate=38400,
                            node=node, directory=node_dir)
            with open(os.path.join(bbs.door_dir, "NODE%d.CFG" % node), "wb") as f:
                f.write(b"GAP\r\nC:\\BBS\\NODE%d\r\n\r\n\r\n0\r\n" % node)
            keys = b"".join(b"a" + b"Node %d add %d\r555 010 %04d\r" % (node, i, node * 100 + i) +
                            b"Mystic\r38400\ry\ry\r" for i in range(adds_each)) + b"q"
            door = subprocess.Popen([KEZBOARD, bbs.drive_option, "--console=none", "--com1=stdio",
                                     "--log=" + log, "--sysop-level=100", "NODE%d.CFG" % node], cwd=bbs.door_dir,
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            self.addCleanup(lambda d=door: (d.poll() is None and d.kill(), d.stdin.close()))
            door.stdin.write(keys)
            door.stdin.flush()
            doors.append(door)
        removals = 0
        # Each removal takes three old boards from the front while the Adds go on at the end.
        while (any(door.poll() is None for door in doors) and removals < 30) or removals < 10:
            self.run_command("remove", "1", "3-4", cwd=bbs.door_dir, check=0)
            removals += 1
            time.sleep(0.05)
        for door in doors:
            self.assertEqual(door.wait(60), 0, [t for _, _, t in read_log(log) if t.startswith("end")])
        final = lines_of(read(list_path(bbs.door_dir)))
        deleted = lines_of(read(os.path.join(bbs.door_dir, "kezboard.del")))
        saved = [text[len("board saved: "):].encode("cp437") for _, _, text in read_log(log)
                 if text.startswith("board saved: ")]
        self.assertEqual(len(saved), nodes * adds_each)
        self.assertEqual(len(deleted), removals * 3)
        # Every line, old or added, is in exactly one of the two files, once.
        self.assertEqual(sorted(final + deleted), sorted(first + saved))
        self.assertEqual(len(set(final + deleted)), len(first) + len(saved))
        # What stays of the old boards keeps its order.
        self.assertEqual([l for l in final if l in first], [l for l in first if l not in deleted])


class Make(ListCommandTest):
    def interactive_make(self, bbs, number, ansi):
        term = self.terminal()
        term.start_make(bbs, number, ansi)
        return term

    def test_same_bytes_and_exit_codes_as_the_sysops_make(self):
        boards = [board_entry("Board %02d" % n, "(555) 555-%04d" % n) for n in range(1, 24)]
        boards.append("Overlong Hand Edited Entry".ljust(80, "."))
        for ansi in (True, False):
            with self.subTest(ansi=ansi):
                door = make_bbs(os.path.join(self.tmp, "door-%s" % ansi), boards=boards, sysop_level=0)
                term = self.interactive_make(door, 7, ansi)
                term.wait_for("Press <ENTER> for Menu...")
                term.keys("Enter")
                term.wait_for("Command Me: ")
                term.keys("q")
                self.assertEqual(term.wait_exit(), 0)
                command = make_bbs(os.path.join(self.tmp, "command-%s" % ansi), boards=boards, sysop_level=0)
                log = os.path.join(self.tmp, "command-%s.log" % ansi)
                args = ["make", "7"] + (["--ansi"] if ansi else []) + ["KEZBOARD.CFG"]
                done = self.run_command(command.drive_option, "--log=" + log, *args, cwd=command.door_dir, check=0)
                expected = ["", "     Calculating Page Breaks ..... Finished.",
                            "     Generating ASCII Bulletin ... Finished."]
                if ansi:
                    expected.append("     Generating ANSI Bulletin .... Finished.")
                self.assertEqual(done.stdout.decode().split("\n"), expected + [""])
                self.assertEqual(sorted(os.listdir(command.display_dir)), sorted(os.listdir(door.display_dir)))
                for name in os.listdir(door.display_dir):
                    self.assertEqual(read(os.path.join(command.display_dir, name)),
                                     read(os.path.join(door.display_dir, name)))
                texts = [text for _, _, text in read_log(log)]
                self.assertEqual(len(texts), 1, texts)
                self.assertTrue(texts[0].startswith("end, exit code 0: make: bulletin 7, 24 boards on 2 pages"), texts)

    def test_a_missing_display_directory_ends_both_with_error_3(self):
        door = make_bbs(os.path.join(self.tmp, "door"), boards=[board_entry("One")], sysop_level=0,
                        display=False)
        term = self.interactive_make(door, 1, False)
        self.assertEqual(term.wait_exit(), 3)
        done = self.run_command(door.drive_option, "make", "1", "KEZBOARD.CFG", cwd=door.door_dir, check=3)
        self.assertEqual(done.stderr, b"kezboard make: %s: no such directory\n" %
                         os.path.join(door.bbs_dir, "display").encode())
        self.assertTrue(done.stdout.endswith(b"     Generating ASCII Bulletin ... "), done.stdout)


class HtmlTable(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.cell, self.heading, self.title = [], None, [], ""
        self.tags = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "tr":
            self.rows.append([])
        if tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        self.tags.pop()
        if tag in ("td", "th"):
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        elif self.tags and self.tags[-1] == "h1":
            self.title += data


class Export(ListCommandTest):
    HOSTILE = [
        entry("<script>alert(1)</script>"), entry('Say "hi" BBS'), entry("One, Two, Three"),
        entry("Fish & Chips"), entry("Box " + BOX * 3 + " Board"), entry("N" * 31),
        entry(""), entry("x", software="</td><b>", baud="\\u0022"),
        b"Carriage\rReturn BBS" + entry("")[18:],  # a CR: the readers see two lines
        b"short & odd",
    ]

    def parsed(self, fmt, text):
        if fmt == "csv":
            rows = list(csv.reader(io.StringIO(text, newline="")))
            self.assertEqual(rows[0], ["name", "phone", "software", "baud", "open24h"])
            return [dict(zip(rows[0], r[:4] + [r[4] == "Y"])) for r in rows[1:]]
        if fmt == "json":
            return json.loads(text)
        table = HtmlTable()
        table.feed(text)
        table.close()
        self.assertEqual(table.title, "Try These Other Fine Bulletin Boards:")
        self.assertEqual(table.rows[0], ["BBS Name", "Phone Number", "BBS Type", "Max Baud", "24hr"])
        keys = ["name", "phone", "software", "baud"]
        return [dict(zip(keys, r[:4]), open24h=r[4] == "Y") for r in table.rows[1:]]

    def test_hostile_fields_read_back_by_real_parsers(self):
        self.write_list(self.HOSTILE)
        expected = [fields_of(line) for line in lines_of(read(list_path(self.dir)))]
        self.assertEqual(len(expected), len(self.HOSTILE) + 1)
        for fmt in ("csv", "json", "html"):
            with self.subTest(format=fmt):
                done = self.run_command("export", "--format=" + fmt, check=0)
                self.assertEqual(self.parsed(fmt, done.stdout.decode("utf-8")), expected)
                out = os.path.join(self.tmp, "web", "boards." + fmt)
                os.makedirs(os.path.dirname(out), exist_ok=True)
                self.run_command("export", "--format=" + fmt, "--dir=" + self.dir, "-o", out, cwd=self.tmp, check=0)
                self.assertEqual(read(out), done.stdout)
        self.assertEqual(sorted(os.listdir(os.path.join(self.tmp, "web"))),
                         ["boards.csv", "boards.html", "boards.json"])
        page = self.run_command("export", "--format=html", check=0).stdout.decode()
        self.assertNotIn("<script>", page)
        self.assertIn("<style>", page)

    def test_a_list_not_made_yet_exports_empty(self):
        for fmt in ("csv", "json", "html"):
            with self.subTest(format=fmt):
                done = self.run_command("export", "--format=" + fmt, check=0)
                self.assertEqual(self.parsed(fmt, done.stdout.decode()), [])
                self.assertEqual(done.stderr, b"kezboard export: no board list here yet: 0 boards exported\n")
        self.assertEqual(self.run_command("boards", check=0).stdout, b"0 boards (no board list here yet)\n")
        self.assertEqual(os.listdir(self.dir), [])


class Import(ListCommandTest):
    # Lines the Add form could have written, with a CP437 character.
    ADDABLE = [entry("Alpha " + BOX + " BBS", "(555) 123-4567"),
               entry("Beta", "(555) 222-3333", "PCBoard", "2400", False),
               entry("  Leading blanks", "(555) 000-1111", "", "", True), entry("N" * 31, "(555) 999-0000")]

    def test_round_trip_and_second_import(self):
        self.write_list(self.ADDABLE)
        original = read(list_path(self.dir))
        for fmt in ("csv", "json"):
            with self.subTest(format=fmt):
                exported = os.path.join(self.tmp, "boards." + fmt)
                self.run_command("export", "--format=" + fmt, "-o", exported, check=0)
                empty = os.path.join(self.tmp, "empty-" + fmt)
                os.makedirs(empty)
                done = self.run_command("import", "--format=" + fmt, exported, "--dir=" + empty, cwd=self.tmp, check=0)
                self.assertEqual(read(list_path(empty)), original)
                self.assertTrue(done.stdout.endswith(b"added 4 boards, skipped 0\n"), done.stdout)
                again = self.run_command("import", "--format=" + fmt, exported, "--dir=" + empty, cwd=self.tmp, check=0)
                self.assertEqual(read(list_path(empty)), original)
                self.assertEqual(again.stdout.count(b"already listed"), 4)

    def test_hostile_rows_follow_the_add_form(self):
        self.write_list([entry("Listed", "(555) 123-4567")])
        rows = (
            "name,open24h,phone,software,baud\r\n"
            '"Name @CLS@ with |07 colour",yes,555.234.5678 x99,"Soft\x1b[2Jware",14400\r\n'
            "A very long name that goes past thirty-one,true,(555) 345-6789,Mystic BBS Software,115200 baud\r\n"
            'Bad "quote,N,5553456780,x,1\r\n'
            '"Multi\r\nline",N,555-456-7890,,\r\n'
            "No digits,N,none,x,1\r\n"
            "Already,N,(555) 123-4567,x,1\r\n"
            "Repeat in file,N,555 345 6789,x,1\r\n"
            "Short,N\r\n"
            "Box \u2500 and \u00e9 and \u4e2d,n,1,x,1\r\n")
        path = os.path.join(self.tmp, "rows.csv")
        with open(path, "w", encoding="utf-8-sig", newline="") as f:  # as a spreadsheet saves it
            f.write(rows)
        before = read(list_path(self.dir))
        dry = self.run_command("import", "--format=csv", "--dry-run", path, check=0)
        self.assertEqual(read(list_path(self.dir)), before)
        done = self.run_command("import", "--format=csv", path, check=0)
        self.assertEqual(re.sub(rb"^would add", b"added", dry.stdout, flags=re.M), done.stdout)
        added = lines_of(read(list_path(self.dir)))[1:]
        self.assertEqual(added, [
            entry("Name CLS with 07 colour", "(555) 234-5678", "Soft[2Jware", "14400", True),
            entry("A very long name that goes past", "(555) 345-6789", "Mystic BBS Sof", "115200 bau", True),
            entry("Multiline", "(555) 456-7890", "", "", False),
            entry("Box " + BOX + " and \u00e9 and ?", "(100) 000-0000", "x", "1", False),
        ])
        out = done.stdout.decode()
        self.assertIn("line 4: malformed row: a quote inside a field that is not quoted", out)
        self.assertIn("line 7: No digits: no digits in the phone number", out)
        self.assertIn("line 8: Already: already listed", out)
        self.assertIn("line 9: Repeat in file: the same phone as an earlier row (line 3)", out)
        self.assertIn("line 10: malformed row: it has 2 fields, the first row 5", out)
        self.assertTrue(out.endswith("added 4 boards, skipped 5\n"), out)

    def test_a_wide_spreadsheet(self):
        extra = ["note %d" % n for n in range(38)]  # more columns than are read
        path = os.path.join(self.tmp, "wide.csv")
        with open(path, "w", newline="") as f:
            writer = csv.writer(f)
            writer.writerow(["phone", "name"] + extra[:20] + ["open24h"] + extra[20:])
            writer.writerow(["555 300 4000", "Wide"] + ["x"] * 20 + ["Y"] + ["x"] * 18)
            writer.writerow(["555 300 4001", "One too many"] + ["x"] * 20 + ["Y"] + ["x"] * 19)
        done = self.run_command("import", "--format=csv", path, check=0)
        self.assertEqual(lines_of(read(list_path(self.dir))),
                         [entry("Wide", "(555) 300-4000", "", "", True)])
        self.assertIn(b"line 3: malformed row: it has 42 fields, the first row 41", done.stdout)

    def test_a_broken_json_file_adds_nothing(self):
        self.write_list([entry("Listed", "(555) 123-4567")])
        before = read(list_path(self.dir))
        path = os.path.join(self.tmp, "broken.json")
        with open(path, "w") as f:
            f.write('[\n {"name": "Fine", "phone": "555 111 2222"},\n {"name": "Cut", "phone": \n')
        done = self.run_command("import", "--format=json", path, check=1)
        self.assertIn(b"line 4, column 1: not JSON (the file ends before a value)", done.stderr)
        self.assertEqual(read(list_path(self.dir)), before)
        # Nor does it make a list where there was none.
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        self.run_command("import", "--format=json", path, "--dir=" + empty, check=1)
        self.assertEqual(os.listdir(empty), [])


class Errors(ListCommandTest):
    """A failure is one line on standard error: the command, the host path, the system's
    reason and what to do; nothing on standard output; the DOS error number as exit code."""

    def test_each_command_names_the_file(self):
        bbs = make_bbs(os.path.join(self.tmp, "bbs"), boards=[board_entry("One")], sysop_level=0)
        locked = os.path.join(self.tmp, "locked")
        os.makedirs(locked)
        self.write_list([entry("Private")], directory=locked)
        open_to_nobody(self.tmp)
        os.chmod(os.path.join(locked, "kezboard.lst"), 0o600)
        nobody = as_nobody()
        empty = self.dir
        cases = [  # (prefix, arguments, where, exit code, standard error)
            ([], ["remove", "1"], empty, 2, "kezboard remove: %s/kezboard.lst: No such file or directory (no board "
             "list here: run it in the door's directory, or give --dir=DIR)" % empty),
            ([], ["boards", "--dir=/nonexistent/typo"], empty, 3,
             "kezboard boards: --dir=/nonexistent/typo: no such directory"),
            ([], ["export", "--format=csv", "-o", "/nonexistent/boards.csv"], empty, 3,
             "kezboard export: /nonexistent: no such directory"),
            ([], ["import", "--format=csv", "/nonexistent.csv"], empty, 2,
             "kezboard import: /nonexistent.csv: No such file or directory"),
            ([], ["make", "1", "KEZBOARD.CFG"], bbs.door_dir, 3,
             "kezboard make: /BBS: no such directory (give the BBS's drive as the door has it, e.g. "
             "--drive=C:/srv/bbs)"),
        ]
        if nobody:
            cases.append((nobody, ["boards"], locked, 5, "kezboard boards: %s/kezboard.lst: Permission denied" % locked))
        for prefix, args, where, code, told in cases:
            with self.subTest(args=args):
                log = os.path.join(self.tmp, "%s-%d.log" % (args[0], len(prefix)))
                done = subprocess.run(prefix + [KEZBOARD] + args + ["--log=" + log], cwd=where, capture_output=True,
                                      timeout=TIMEOUT, env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(done.stderr.decode(), told + "\n")
                if args[0] == "make":  # Make's progress lines, then nothing
                    self.assertTrue(done.stdout.endswith(b"Generating ASCII Bulletin ... "), done.stdout)
                else:
                    self.assertEqual(done.stdout, b"")
                # The log keeps its line: the run-time error and what the host knows of it.
                end = [t for _, _, t in read_log(log) if t.startswith("end, exit code %d:" % code)][-1]
                self.assertRegex(end, r"run-time error %03d at [0-9A-F]{4}:[0-9A-F]{4}: /" % code)

    def test_an_export_whose_list_cannot_be_read_leaves_no_temporary(self):
        os.makedirs(os.path.join(self.dir, "kezboard.lst"))  # opens, and cannot be read
        web = os.path.join(self.tmp, "web")
        os.makedirs(web)
        done = self.run_command("export", "--format=html", "-o", os.path.join(web, "boards.html"))
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
        self.assertEqual(os.listdir(web), [])


class Sayings(ListCommandTest):
    def test_every_command_says_what_it_found(self):
        self.write_list([entry("One", "(555) 000-0001"), entry("Two", "(555) 000-0002")])
        cases = [  # (arguments, standard output's last line)
            (["boards", "--duplicates"], b"no duplicates\n"),
            (["remove", "--duplicates"], b"nothing to remove\n"),
            (["remove", "--duplicates", "--dry-run"], b"nothing to remove\n"),
        ]
        for args, last in cases:
            with self.subTest(args=args):
                self.assertTrue(self.run_command(*args, check=0).stdout.endswith(last))
        self.write_list([])
        self.assertEqual(self.run_command("boards", check=0).stdout, b"0 boards\n")

    def test_boards_fits_an_80_column_pane(self):
        # 1,200 boards: four-digit numbers, names of the full 31 characters.
        boards = [entry("%-31s" % ("Board number %d with a long name" % n)[:31], "(555) 555-%04d" % n)
                  for n in range(1, 1201)]
        self.write_list(boards)
        term = self.terminal(width=80, utf8=True)
        term.run([KEZBOARD, "boards"], self.dir, env={"LC_ALL": "C.UTF-8"})
        self.assertEqual(term.wait_exit(), 0)
        rows = [row.rstrip() for row in term.screen() if row.strip()]
        self.assertGreater(len(rows), 20)
        for row in rows:  # a wrapped line would leave a row that is not a numbered board
            self.assertRegex(row, r"^ *\d+ Board number \d+ with a long")
            self.assertLessEqual(len(row), 80)
        self.assertEqual(rows[-1], "1200 " + boards[-1].decode()[:31] + boards[-1].decode()[32:].rstrip())


class OnePass(ListCommandTest):
    ROWS = "name,phone\r\nPiped One,555 100 0001\r\nPiped Two,555 100 0002\r\n"

    def added(self):
        return [line[:32].rstrip() for line in lines_of(read(list_path(self.dir)))]

    def test_pipes_fifos_and_standard_input_are_read_once(self):
        shell_cases = {
            "-": "printf '%s' \"$ROWS\" | $KEZ import --format=csv -",
            "/dev/stdin": "printf '%s' \"$ROWS\" | $KEZ import --format=csv /dev/stdin",
            "<(...)": "exec bash -c '$KEZ import --format=csv <(printf \"%s\" \"$ROWS\")'",
        }
        for name, command in shell_cases.items():
            with self.subTest(source=name):
                self.write_list([])
                done = subprocess.run(["bash", "-c", command], cwd=self.dir, capture_output=True, timeout=TIMEOUT,
                                      env=dict(os.environ, ROWS=self.ROWS, KEZ=KEZBOARD))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.added(), [b"Piped One", b"Piped Two"])
                self.assertTrue(done.stdout.endswith(b"added 2 boards, skipped 0\n"))
        with self.subTest(source="a FIFO"):
            self.write_list([])
            fifo = os.path.join(self.tmp, "boards.fifo")
            os.mkfifo(fifo)
            proc = subprocess.Popen([KEZBOARD, "import", "--format=csv", fifo], cwd=self.dir,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            with open(fifo, "w") as f:
                f.write(self.ROWS)
            out, err = proc.communicate(timeout=TIMEOUT)
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(self.added(), [b"Piped One", b"Piped Two"])

    def test_a_dry_run_touches_nothing(self):
        path = os.path.join(self.tmp, "rows.csv")
        with open(path, "w") as f:
            f.write(self.ROWS)
        done = self.run_command("import", "--format=csv", "--dry-run", path, check=0)
        self.assertTrue(done.stdout.endswith(b"would add 2 boards, skipped 0\n"), done.stdout)
        self.assertEqual(os.listdir(self.dir), [])

    def test_bounds(self):
        self.write_list([entry("Listed")])
        before = read(list_path(self.dir))
        blank = os.path.join(self.tmp, "blank.csv")
        with open(blank, "w") as f:
            f.write("name,phone\n" + "\n" * 1000000 + "Last,555 000 1234\n")
        huge = os.path.join(self.tmp, "huge.csv")
        with open(huge, "w") as f:
            f.write("name,phone\nFirst,555 000 0001\nHuge," + "9" * 10000000 + "\nAfter,555 000 0003\n")
        done = self.run_command("import", "--format=csv", "/dev/zero", check=1)
        self.assertEqual(done.stderr, b"kezboard import: /dev/zero line 1, column 65537: a record longer than 65,536 "
                                      b"bytes; nothing added\n")
        done = self.run_command("import", "--format=csv", huge, check=1)
        self.assertIn(b"huge.csv line 3, column 65537: a record longer than 65,536 bytes; nothing added", done.stderr)
        self.assertEqual(read(list_path(self.dir)), before)
        done = self.run_command("import", "--format=csv", blank, check=0)
        self.assertTrue(done.stdout.endswith(b"added 1 boards, skipped 0\n"))
        self.assertEqual(self.added(), [b"Listed", b"Last"])


class Signals(ListCommandTest):
    """A signal ends a command within a second wherever it is, even in a blocked read or
    write, with the door's exit codes, and the list is as before or as after."""
    CODES = {signal.SIGTERM: 143, signal.SIGINT: 255, signal.SIGHUP: 0}

    def test_a_long_remove_and_a_long_import(self):
        # 20,000 repeats: their lines are more than the output's buffer and a pipe hold.
        boards = [entry("Board %05d" % n, "(555) %03d-%04d" % (n % 20000 // 10000, n % 10000)) for n in range(40000)]
        for sig, code in self.CODES.items():
            for command in ("remove", "import"):
                with self.subTest(signal=sig.name, command=command):
                    shutil.rmtree(self.dir)
                    os.makedirs(self.dir)
                    self.write_list(boards)
                    before = read(list_path(self.dir))
                    fifo = os.path.join(self.dir, "slow.fifo")
                    if command == "remove":  # its lines fill a pipe nobody reads
                        args = ["remove", "--duplicates"]
                    else:  # a file that stops coming after its first rows
                        os.mkfifo(fifo)
                        args = ["import", "--format=csv", fifo]
                    proc = subprocess.Popen([KEZBOARD] + args, cwd=self.dir, stdout=subprocess.PIPE,
                                            stderr=subprocess.DEVNULL)
                    writer = None
                    if command == "import":
                        writer = open(fifo, "w")
                        writer.write("name,phone\nNew,555 777 0001\n")
                        writer.flush()
                    time.sleep(0.5)
                    self.assertIsNone(proc.poll())  # still at work, waiting
                    sent = time.monotonic()
                    proc.send_signal(sig)
                    self.assertEqual(proc.wait(TIMEOUT), code)
                    self.assertLess(time.monotonic() - sent, 1.0)
                    proc.stdout.close()
                    if writer:
                        writer.close()
                        os.unlink(fifo)
                    self.assertEqual(read(list_path(self.dir)), before)
                    left = [n for n in os.listdir(self.dir) if n.endswith(".TMP")]
                    self.assertEqual(left, [])
                    deleted = os.path.join(self.dir, "kezboard.del")
                    self.assertFalse(os.path.exists(deleted) and read(deleted))


class ReadmeCron(ListCommandTest):
    def test_the_nightly_line_as_the_bbs_user(self):
        with open(os.path.join(os.environ.get("KEZ_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")),
                               "README.md"), encoding="utf-8") as f:
            line = next(l.strip() for l in f if l.strip().startswith("30 4 * * * bbs "))
        command = line[len("30 4 * * * bbs "):]
        root = os.path.join(self.tmp, "srv")
        bbs = make_bbs(root, boards=[board_entry("One", "(555) 000-0001"), board_entry("Two", "(555) 000-0001")],
                       sysop_level=0)
        open_to_nobody(root)
        if as_nobody():  # the BBS's files are the BBS user's, as the guides set them up
            for dirpath, dirnames, filenames in os.walk(root):
                for name in [dirpath] + [os.path.join(dirpath, f) for f in filenames]:
                    os.chown(name, 65534, 65534)
        path = os.path.dirname(KEZBOARD) + os.pathsep + os.environ["PATH"]
        done = subprocess.run(as_nobody() + ["sh", "-c", command.replace("/srv/bbs", root)], capture_output=True,
                              timeout=TIMEOUT, env=dict(os.environ, PATH=path))
        self.assertEqual(done.stderr.decode(), "")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(len(lines_of(read(bbs.board_list))), 1)
        self.assertEqual(sorted(os.listdir(bbs.display_dir)), ["bullet1.bbs", "bullet2.ans", "bullet2.bbs"])
        ends = [t for _, _, t in read_log(os.path.join(root, "kezboard.log")) if t.startswith("end, exit code 0")]
        self.assertEqual(len(ends), 3)


if __name__ == "__main__":
    unittest.main()
