"""The door under today's Linux BBSes: DOOR32.SYS with the caller's socket, the door log,
the wiring diagnostics, the refusal of a local screen on the caller's terminal, and the
installed door with its manual page.

Each test plays the BBS with a few lines of Python: it accepts the caller, writes the drop
file and starts the door as a BBS does."""

import fcntl
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import termios
import time
import unittest

from kezlib import (DROP_FILES, KEZBOARD, REPO, TIMEOUT, Bbs, TempDirTest, board_entry,
                    make_bbs, read_log, write_drop_file)
from remote_caller import (TELNET_OPENING, Caller, Door, farewell_bytes, menu_bytes, sgr,
                           start_door)

PRESS_ENTER = b"Press <ENTER> for Menu..."
BUILD = os.environ.get("KEZ_BUILD") or os.path.dirname(KEZBOARD)
with open(os.path.join(REPO, "README.md"), encoding="utf-8") as _readme:
    README = _readme.read()


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def add_keys(name, enter=b"\r"):
    """What a caller types, all at once, to add one board and come back to the menu."""
    return (b"a" + name + enter + b"555 010 2233" + enter + b"Mystic" + enter + b"38400" +
            enter + b"y" + enter + b"y" + enter)


def listener():
    """A TCP socket listening on a free loopback port, as a BBS's telnet port."""
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(4)
    return sock


def spawn_on_pty(argv, cwd, stderr_path=None):
    """Starts argv as a BBS that runs doors on the caller's pseudo-terminal does: standard
    input and output (and error) on the terminal, which is its controlling terminal.
    Returns the process and the master end (the caller's side)."""
    master, slave = os.openpty()

    def controlling_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    err = open(stderr_path, "wb") if stderr_path else slave
    try:
        process = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=err,
                                   start_new_session=True, preexec_fn=controlling_terminal)
    finally:
        os.close(slave)
        if stderr_path:
            err.close()
    return process, master


def log_texts(path):
    return [text for _, _, text in read_log(path)]


def board_list(bbs):
    """The board list's bytes: DOS names have no case, and the door may have created the list
    as kezboard.lst."""
    names = [n for n in os.listdir(bbs.door_dir) if n.lower() == "kezboard.lst"]
    assert len(names) == 1, names
    with open(os.path.join(bbs.door_dir, names[0]), "rb") as f:
        return f.read()


class LinuxBbsTest(TempDirTest):
    def wait(self, process, timeout=TIMEOUT):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise AssertionError("the door did not end within %.0f s" % timeout)

    def popen(self, argv, cwd, **kwargs):
        process = subprocess.Popen(argv, cwd=cwd, **kwargs)

        def end():
            if process.poll() is None:
                process.kill()
                process.wait()
            for pipe in (process.stdin, process.stdout):
                if pipe:
                    pipe.close()
        self.addCleanup(end)
        return process

    def caller_of(self, fd, **kwargs):
        caller = Caller(fd, **kwargs)
        self.addCleanup(caller.close)
        return caller

    def add_board(self, caller, name, enter=b"\r"):
        """At the menu: one board added, and back at the menu."""
        caller.send(add_keys(name, enter))
        caller.expect(b"Finished!")
        caller.expect(b"Command Me: ")

    def quit(self, caller):
        caller.send(b"q")
        caller.expect(b"See Ya!")


class Door32Sys(LinuxBbsTest):
    """A BBS that accepts the telnet caller itself, negotiates, writes DOOR32.SYS with the
    socket's descriptor and runs the door with that descriptor open."""

    def run_door32(self, bbs, comm_type, handle, options=(), **popen):
        write_drop_file(bbs, "DOOR32", name="Remote Caller", level=20, minutes=30,
                        comm_type=comm_type, handle=handle, rate=0, node=4)
        argv = [KEZBOARD, bbs.drive_option, "--console=none"] + list(options) + ["DOOR32.CFG"]
        return self.popen(argv, bbs.door_dir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          pass_fds=popen.get("pass_fds", ()))

    def door32_bbs(self):
        return make_bbs(self.tmp, sysop_level=100,
                        config=["DOOR32", "C:\\BBS", "Test Board BBS", "Sysop", "0"])

    def test_a_serial_handle_is_driven_as_a_serial_line(self):
        bbs = self.door32_bbs()
        shutil.move(bbs.config, os.path.join(bbs.door_dir, "DOOR32.CFG"))
        master, slave = os.openpty()
        door = self.run_door32(bbs, 1, slave, pass_fds=[slave])
        os.close(slave)
        caller = self.caller_of(master, closer=lambda: os.close(master))
        caller.expect(b"Command Me: ")
        self.assertEqual(caller.raw, menu_bytes(sysop=False))
        self.quit(caller)
        self.assertEqual(self.wait(door), 0)

    def test_com1_on_the_command_line_wins_over_the_handle(self):
        bbs = self.door32_bbs()
        shutil.move(bbs.config, os.path.join(bbs.door_dir, "DOOR32.CFG"))
        log = os.path.join(self.tmp, "kezboard.log")
        write_drop_file(bbs, "DOOR32", name="Remote Caller", comm_type=2, handle=99)
        door = start_door(bbs, "listen:127.0.0.1:0", self.tmp, args=["DOOR32.CFG"],
                          options=["--log=" + log])
        self.addCleanup(door.kill)
        caller = Caller.telnet_to(door.listen_address())
        self.addCleanup(caller.close)
        caller.expect(b"Command Me: ")
        self.assertEqual(caller.raw, TELNET_OPENING + menu_bytes(sysop=False))
        self.quit(caller)
        self.assertEqual(door.wait_exit(), 0)
        self.assertIn("DOOR32.SYS hands the caller over on descriptor 99, but "
                      "--com1=listen:127.0.0.1:0 is given and wins", log_texts(log))


class DoorLog(LinuxBbsTest):
    def test_a_sysops_session_leaves_each_event_in_the_log(self):
        bbs = make_bbs(self.tmp, sysop_level=100, boards=[board_entry("Old Board")])
        write_drop_file(bbs, "GAP", name="Ann Reader", level=100, node=3)
        log = os.path.join(self.tmp, "kezboard.log")
        term = self.terminal()
        term.start(bbs, ["KEZBOARD.CFG"], options=["--log=" + log])
        term.wait_for("Command Me:")
        term.keys("a")
        for prompt, answer in (("BBS name", "New Board"), ("Phone number", "5550102233"),
                               ("BBS Software", "Mystic"), ("Maximum baud rate", "38400"),
                               ("24 hour operation", "y")):
            term.wait_for(prompt)
            term.text(answer, enter=True)
        term.wait_for("Save this entry")
        term.keys("y")
        term.wait_for("Press <ENTER> for Menu")
        term.keys("Enter")
        term.wait_for("Command Me:")
        term.keys("m")
        term.wait_for("What bulletin number")
        term.text("7", enter=True)
        term.wait_for("Use ANSI color")
        term.keys("y")
        term.wait_for("Press <ENTER> for Menu")
        term.keys("Enter")
        term.wait_for("Command Me:")
        term.keys("q")
        self.assertEqual(term.wait_exit(), 0)

        entries = read_log(log)
        self.assertEqual({(node, pid) for node, pid, _ in entries}, {(3, entries[0][1])})
        self.assertEqual([text for _, _, text in entries], [
            "start: GAP, Ann Reader, level 100, local",
            "board saved: " + board_entry("New Board", phone="(555) 010-2233", software="Mystic",
                                          baud="38400"),
            "make: bulletin 7, 2 boards on 1 pages, wrote C:\\BBS\\display\\bullet7.bbs and "
            "C:\\BBS\\display\\bullet7.ans",
            "end, exit code 0: Q",
        ])

    def test_every_end_leaves_its_reason(self):
        """The ends a real run can reach in seconds; inactivity (three minutes) is a unit test."""

        def in_terminal(keys, code):
            def run(bbs, log):
                term = self.terminal()
                term.start(bbs, ["KEZBOARD.CFG"], options=["--log=" + log])
                term.wait_for("Command Me:")
                term.keys(*keys)
                self.assertEqual(term.wait_exit(), code)
                return term
            return run

        def headless_signal(sig, code):
            def run(bbs, log):
                door = self.popen([KEZBOARD, bbs.drive_option, "--console=none", "--log=" + log,
                                   "KEZBOARD.CFG"], bbs.door_dir, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + TIMEOUT
                while not (os.path.exists(log) and "start:" in read_text(log)):
                    self.assertLess(time.monotonic(), deadline, "no start line")
                    time.sleep(0.02)
                door.send_signal(sig)
                self.assertEqual(self.wait(door), code)
            return run

        def headless(code):
            def run(bbs, log):
                result = subprocess.run([KEZBOARD, bbs.drive_option, "--console=none",
                                         "--log=" + log, "KEZBOARD.CFG"], cwd=bbs.door_dir,
                                        capture_output=True, timeout=TIMEOUT)
                self.assertEqual(result.returncode, code, result.stderr)
            return run

        def caller_hangs_up(bbs, log):
            door = start_door(bbs, "stdio", self.tmp, options=["--log=" + log],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.addCleanup(door.kill)
            caller = Caller(door.process.stdout.fileno(), door.process.stdin.fileno())
            caller.expect(b"Command Me: ")
            caller.send(b"l")  # the listing ends at a prompt: the caller is gone by then
            door.process.stdin.close()
            door.process.stdout.close()
            self.assertEqual(door.wait_exit(), 0)

        def runtime_error(bbs, log):
            shutil.rmtree(bbs.display_dir)
            term = self.terminal()
            term.start(bbs, ["KEZBOARD.CFG"], options=["--log=" + log])
            term.wait_for("Command Me:")
            term.keys("m")
            term.wait_for("What bulletin number")
            term.text("1", enter=True)
            term.wait_for("Use ANSI color")
            term.keys("n")
            self.assertEqual(term.wait_exit(), 3)
            # The screen keeps the report as DOS writes it; the log adds the host file.
            self.assertTrue(re.search(r"^Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\.\s*$",
                                      "\n".join(term.screen()), re.M), term.screen())

        place = r"[0-9A-F]{4}:[0-9A-F]{4}"
        cases = [
            ("F9", in_terminal(["F9"], 0), {}, "end, exit code 0: F9"),
            ("Ctrl-Break", in_terminal(["C-c"], 255), {}, "end, exit code 255: Ctrl-Break"),
            ("time up", headless(0), {"minutes": 0}, "end, exit code 0: time up"),
            ("SIGHUP", headless_signal(signal.SIGHUP, 0), {}, "end, exit code 0: SIGHUP"),
            ("SIGTERM", headless_signal(signal.SIGTERM, 143), {}, "end, exit code 143: SIGTERM"),
            ("hang-up", caller_hangs_up, {"port": 1, "rate": 2400}, "end, exit code 0: hang-up"),
            ("start-up error", headless(0), None,
             "end, exit code 0: start-up error: ERROR: C:\\BBS\\DOOR.SYS not found!"),
            ("run-time error", runtime_error, {},
             re.compile(r"end, exit code 3: run-time error 003 at %s: /.*/BBS/display/"
                        r"bullet1\.bbs: No such file or directory$" % place)),
        ]
        for what, run, drop, last in cases:
            with self.subTest(end=what):
                bbs = make_bbs(self.case_dir(), sysop_level=100,
                               boards=[board_entry("Board %d" % i) for i in range(3)])
                if drop is not None:
                    write_drop_file(bbs, "GAP", level=100, **drop)
                log = os.path.join(bbs.root, "kezboard.log")
                run(bbs, log)
                texts = log_texts(log)
                if hasattr(last, "search"):
                    self.assertTrue(last.search(texts[-1]), texts)
                    self.assertIn(bbs.root, texts[-1])
                else:
                    self.assertEqual(texts[-1], last, texts)
                self.assertEqual(len([t for t in texts if t.startswith("end")]), 1, texts)

    def test_nothing_for_the_sysop_reaches_a_caller_whose_line_is_standard_error(self):
        """A BBS that runs the door on the caller's pseudo-terminal without --log: standard
        error is the caller's line, so the log lines and the notes for the sysop stay away
        from it; the caller gets the door's session and nothing else."""
        bbs = make_bbs(self.tmp, sysop_level=100)
        write_drop_file(bbs, "GAP", name="Pty Caller", port=1, rate=38400)
        argv = [KEZBOARD, bbs.drive_option, "--console=none", "--com1=stdio,charset=auto",
                "KEZBOARD.CFG"]
        process, master = spawn_on_pty(argv, bbs.door_dir)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        caller = self.caller_of(master, closer=lambda: os.close(master))
        # The terminal's side of the character-set question: a UTF-8 terminal moved one column.
        caller.expect(b"\x1b[6n")
        caller.send(b"\x1b[1;2R")
        caller.expect(b"Command Me: ")
        self.quit(caller)
        self.assertEqual(self.wait(process), 0)
        caller.wait_closed()
        self.assertNotIn(b"kezboard", bytes(caller.data))
        self.assertNotIn(b"start: GAP", bytes(caller.data))
        self.assertNotIn(b"exit code", bytes(caller.data))

    def test_eight_nodes_appending_at_once_give_whole_lines(self):
        nodes = 8
        boards_each = 6
        bbs = make_bbs(self.tmp, sysop_level=100)
        log = os.path.join(self.tmp, "kezboard.log")
        doors = []
        for node in range(1, nodes + 1):
            node_dir = os.path.join(bbs.bbs_dir, "NODE%d" % node)
            os.makedirs(node_dir)
            write_drop_file(bbs, "GAP", name="Caller Number%d" % node, port=1, rate=38400,
                            node=node, directory=node_dir)
            config = os.path.join(bbs.door_dir, "NODE%d.CFG" % node)
            with open(config, "wb") as f:
                f.write(b"GAP\r\nC:\\BBS\\NODE%d\r\n\r\n\r\n0\r\n" % node)
            door = self.popen([KEZBOARD, bbs.drive_option, "--console=none", "--com1=stdio",
                               "--log=" + log, "--sysop-level=100", "NODE%d.CFG" % node],
                              bbs.door_dir, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
            doors.append(door)
        typed = {}
        for node, door in enumerate(doors, 1):
            typed[node] = b"".join(add_keys(b"Node %d board %d" % (node, i))
                                   for i in range(boards_each)) + b"q"
            door.stdin.write(typed[node])
            door.stdin.flush()
        for door in doors:
            self.assertEqual(self.wait(door, timeout=60), 0)
            door.stdin.close()

        entries = read_log(log)  # every line whole
        for node in range(1, nodes + 1):
            texts = [text for n, _, text in entries if n == node]
            self.assertEqual(len(texts), boards_each + 2, texts)
            self.assertTrue(texts[0].startswith("start: GAP, Caller Number%d, level 20, "
                                                "COM1 at 38400 (--com1=stdio)" % node), texts)
            saved = [t for t in texts if t.startswith("board saved: Node %d board " % node)]
            self.assertEqual(len(saved), boards_each, texts)
            self.assertEqual(texts[-1], "end, exit code 0: Q")
        self.assertEqual(len(board_list(bbs).split(b"\r\n")), nodes * boards_each + 1)


class WiringDiagnostics(LinuxBbsTest):
    """Headless, without --log: the diagnostic is on standard error, then the door runs as
    the drop file says."""

    def test_each_mismatch_is_told_in_one_line(self):
        cases = [
            ("COM1 at 19200, no --com1", 1, 19200, None,
             "the drop file puts the caller on COM1 at 19200, but --com1 is not given: give "
             "--com1=WIRE for the caller's line (without it the door ends at its first "
             "prompt: no carrier)", 0),
            ("COM0 with --com1=stdio", 0, 0, "stdio",
             "the drop file says the caller is local (port 0, rate 0), but --com1=stdio wires "
             "COM1 to a caller, who will get nothing: put the caller's port and connect rate "
             "in the drop file, or leave out --com1", None),
            ("COM2 with only --com1", 2, 2400, "stdio",
             "the drop file puts the caller on COM2 at 2400, but --com2 is not given: give "
             "--com2=WIRE for the caller's line, or put COM1 in the drop file for "
             "--com1=stdio (without it the door ends at its first prompt: no carrier)", 0),
        ]
        for what, port, rate, wire, line, code in cases:
            with self.subTest(case=what):
                bbs = make_bbs(self.case_dir())
                write_drop_file(bbs, "GAP", port=port, rate=rate)
                stderr_path = os.path.join(bbs.root, "stderr")
                argv = [KEZBOARD, bbs.drive_option, "--console=none"] + \
                    (["--com1=" + wire] if wire else []) + ["KEZBOARD.CFG"]
                with open(stderr_path, "wb") as err:
                    door = self.popen(argv, bbs.door_dir, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=err)
                deadline = time.monotonic() + TIMEOUT
                while line not in read_text(stderr_path):
                    self.assertLess(time.monotonic(), deadline, read_text(stderr_path))
                    time.sleep(0.02)
                if code is None:  # a local session: it waits for the sysop's keys
                    door.send_signal(signal.SIGTERM)
                    code = 143
                self.assertEqual(self.wait(door), code)
                door.stdin.close()
                door.stdout.close()
                texts = [l.split(": ", 1)[1] for l in read_text(stderr_path).splitlines()]
                self.assertEqual(texts.count(line), 1, texts)
                self.assertEqual(texts.index(line), 1, texts)  # right after the start line


class LocalScreenOnTheCallersLine(LinuxBbsTest):
    """A BBS that runs its doors on the caller's pseudo-terminal: --console=tty would draw the
    local screen into what the caller receives, and is refused."""

    def test_console_tty_is_refused_on_the_callers_terminal(self):
        def stdio(bbs):
            write_drop_file(bbs, "GAP", port=1, rate=38400)
            return ["--com1=stdio", "KEZBOARD.CFG"], "--console=tty: the controlling terminal " \
                "is the caller's line (standard input and output, wired by --com1=stdio)"

        def door32_handle(bbs):
            with open(bbs.config, "wb") as f:
                f.write(b"DOOR32\r\nC:\\BBS\r\n\r\n\r\n0\r\n")
            write_drop_file(bbs, "DOOR32", comm_type=2, handle=0)
            return ["KEZBOARD.CFG"], "descriptor 0, the caller's line, is the terminal the " \
                "local screen is on"

        for setup in (stdio, door32_handle):
            with self.subTest(case=setup.__name__):
                bbs = make_bbs(self.case_dir())
                args, message = setup(bbs)
                log = os.path.join(bbs.root, "kezboard.log")
                process, master = spawn_on_pty(
                    [KEZBOARD, bbs.drive_option, "--console=tty", "--log=" + log] + args,
                    bbs.door_dir)
                caller = self.caller_of(master, closer=lambda m=master: os.close(m))
                self.assertEqual(self.wait(process), 2)
                caller.wait_closed(timeout=1)
                texts = log_texts(log)
                self.assertTrue(texts[-1].startswith("end, exit code 2: "), texts)
                self.assertIn(message, texts[-1])
                self.assertIn(message.encode(), caller.data)  # standard error is there too
                self.assertNotIn(b"Command Me", caller.data)
                if setup is stdio:  # refused before the local screen was set up at all
                    self.assertNotIn(b"\x1b[", caller.data)


class GuideTest(LinuxBbsTest):
    """A README example run as the README writes it, with /srv/bbs the test's BBS and the
    BBS's side played here."""

    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "srv-bbs")
        self.bbs = make_bbs(self.root, sysop_level=None)  # no sysdat1.dat, as on Linux
        self.log = os.path.join(self.root, "kezboard.log")

    def line(self, line, **replace):
        """A line of the README as the BBS of the test runs it: its /srv/bbs the test's BBS,
        kezboard the build under test, and any other text replaced as given (a port). A line
        the README shows after a shell prompt ("$ ") is given with it."""
        self.assertTrue("    " + line + "\n" in README, "not in the README: " + line)
        line = line[2:] if line.startswith("$ ") else line
        for old, new in dict({"/srv/bbs": self.root}, **replace).items():
            line = line.replace(old, new)
        return re.sub(r"(^|exec |&& )kezboard ", lambda m: m.group(1) + KEZBOARD + " ", line)

    def command(self, line, **replace):
        """The README's command line (see line) as argv."""
        return shlex.split(self.line(line, **replace))

    def check_ok(self, line, cwd=None, door_line=False, **replace):
        """The README's `kezboard check` line (see line), or with door_line the README's door
        line with check put after kezboard, run in the door's directory: every item ok, exit
        code 0, and no log made."""
        log_before = os.path.exists(self.log)
        command = self.line(line, **replace)
        if door_line:
            command = command.replace(KEZBOARD + " ", KEZBOARD + " check ", 1)
        done = subprocess.run(command, shell=True, cwd=cwd or self.bbs.door_dir,
                              capture_output=True, timeout=TIMEOUT)
        out = done.stdout.decode("utf-8")
        self.assertEqual(done.returncode, 0, out + done.stderr.decode())
        self.assertTrue(out.endswith("result: ok, the door would start the session\n"), out)
        self.assertEqual(os.path.exists(self.log), log_before)
        return out

    def expect_session(self, caller, sysop=False, telnet_opening=b""):
        caller.expect(b"Command Me: ")
        self.assertEqual(caller.raw, telnet_opening + menu_bytes(sysop=sysop))


class Guides(GuideTest):
    """The examples of the README's "Running under a Linux BBS" 1 to 6 and the attach console."""

    def test_1_doors_on_the_callers_pseudo_terminal(self):
        write_drop_file(self.bbs, "GAP", name="Pty Caller", port=1, rate=38400)
        self.check_ok("kezboard check --drive=C:/srv/bbs --console=none --com1=stdio "
                      "--sysop-level=100 --log=/srv/bbs/kezboard.log KEZBOARD.CFG")
        argv = self.command("kezboard --drive=C:/srv/bbs --console=none --com1=stdio "
                            "--sysop-level=100 --log=/srv/bbs/kezboard.log KEZBOARD.CFG")
        process, master = spawn_on_pty(argv, self.bbs.door_dir)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        caller = self.caller_of(master, closer=lambda: os.close(master))
        self.expect_session(caller)
        self.quit(caller)
        self.assertEqual(self.wait(process), 0)
        self.assertEqual(log_texts(self.log)[0],
                         "start: GAP, Pty Caller, level 20, COM1 at 38400 (--com1=stdio)")

    def test_2_door32_sys_with_the_callers_socket(self):
        with open(os.path.join(self.bbs.door_dir, "DOOR32.CFG"), "wb") as f:
            f.write(b"DOOR32\r\nC:\\BBS\r\n\r\n\r\n0\r\n")
        port = listener()
        self.addCleanup(port.close)
        caller = Caller.telnet_to(port.getsockname())
        self.addCleanup(caller.close)
        connection, _ = port.accept()
        handle = connection.fileno()
        write_drop_file(self.bbs, "DOOR32", name="Remote Caller", level=100, minutes=30,
                        comm_type=2, handle=handle, rate=0, node=4)
        argv = self.command("kezboard --drive=C:/srv/bbs --console=none --sysop-level=100 "
                            "--log=/srv/bbs/kezboard.log DOOR32.CFG")
        door = self.popen(argv, self.bbs.door_dir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, pass_fds=[handle])
        connection.close()  # the door has it now

        # The BBS negotiated: the door makes no offers of its own, only the menu comes.
        self.expect_session(caller, sysop=True)
        name = b"Caf\x82 \xff Board"
        self.add_board(caller, name.replace(b"\xff", b"\xff\xff"), enter=b"\r\n")
        self.quit(caller)
        self.assertEqual(self.wait(door), 0)
        self.assertEqual(board_list(self.bbs)[:32], name.ljust(32))

        entries = read_log(self.log)
        self.assertEqual({node for node, _, _ in entries}, {4})  # DOOR32.SYS line 11
        texts = [text for _, _, text in entries]
        self.assertEqual(texts[0], "start: DOOR32 (Test Board BBS), Remote Caller, level 100, "
                                   "COM1 at 38400 (the BBS's telnet connection on descriptor %d)"
                         % handle)
        self.assertTrue(texts[1].startswith("board saved: Caf\u00e9 \u00a0 Board"), texts[1])
        self.assertEqual(texts[2:], ["end, exit code 0: Q"])

    def test_2_door32_sys_without_a_handle(self):
        """A BBS that keeps the connection writes -1: without a --com1 the log says which to
        give; with the README's --com1=stdio the caller on the pseudo-terminal gets the door."""
        with open(os.path.join(self.bbs.door_dir, "DOOR32.CFG"), "wb") as f:
            f.write(b"DOOR32\r\nC:\\BBS\r\n\r\n\r\n0\r\n")
        write_drop_file(self.bbs, "DOOR32", name="Kept Caller", level=20, comm_type=2, handle=-1,
                        rate=0, node=2)
        argv = self.command("kezboard --drive=C:/srv/bbs --console=none --sysop-level=100 "
                            "--log=/srv/bbs/kezboard.log DOOR32.CFG")
        result = subprocess.run(argv, cwd=self.bbs.door_dir, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0)
        texts = log_texts(self.log)
        told = self.line("... DOOR32.SYS hands no handle (line 2 is -1): give --com1=stdio when the "
                         "BBS runs the door on the caller's terminal or pipes, or "
                         "--com1=connect:HOST:PORT to the BBS's door port")
        self.assertEqual(texts[0], told[4:])
        self.assertEqual(texts[-1], "end, exit code 0: hang-up")
        os.remove(self.log)

        line = ("kezboard --drive=C:/srv/bbs --console=none --com1=stdio --sysop-level=100 "
                "--log=/srv/bbs/kezboard.log DOOR32.CFG")
        process, master = spawn_on_pty(self.command(line), self.bbs.door_dir)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        caller = self.caller_of(master, closer=lambda: os.close(master))
        self.expect_session(caller)
        self.quit(caller)
        self.assertEqual(self.wait(process), 0)
        self.assertIn("`DOOR32.SYS hands no handle (line 2 is -1), so --com1=stdio is used\nfor the "
                      "caller`", README)
        self.assertEqual(log_texts(self.log)[0],
                         "DOOR32.SYS hands no handle (line 2 is -1), so --com1=stdio is used for the caller")

        # A handle that is a file, not a connection: refused with exit code 1.
        os.remove(self.log)
        with open(os.path.join(self.tmp, "not-a-socket"), "wb") as not_a_socket:
            handle = not_a_socket.fileno()
            write_drop_file(self.bbs, "DOOR32", comm_type=2, handle=handle)
            result = subprocess.run(self.command(line.replace("--com1=stdio ", "")),
                                    cwd=self.bbs.door_dir, capture_output=True,
                                    pass_fds=[handle], timeout=TIMEOUT)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(log_texts(self.log)[-1],
                         "end, exit code 1: descriptor %d, which the BBS hands over as the caller's "
                         "line, is a regular file, neither a socket nor a terminal: the BBS must hand "
                         "over the caller's connection, or give --com1=WIRE" % handle)

    def test_3_a_bbs_that_opens_a_port_for_the_door(self):
        write_drop_file(self.bbs, "GAP", port=1, rate=38400)
        self.check_ok("kezboard check --drive=C:/srv/bbs --console=none "
                      "--com1=connect:127.0.0.1:5023 --sysop-level=100 KEZBOARD.CFG")
        port = listener()
        self.addCleanup(port.close)
        argv = self.command("kezboard --drive=C:/srv/bbs --console=none "
                            "--com1=connect:127.0.0.1:5023 --sysop-level=100 KEZBOARD.CFG",
                            **{":5023": ":%d" % port.getsockname()[1]})
        door = self.popen(argv, self.bbs.door_dir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port.settimeout(TIMEOUT)
        connection, _ = port.accept()
        self.addCleanup(connection.close)
        caller = self.caller_of(connection.fileno())
        self.expect_session(caller)
        self.quit(caller)
        self.assertEqual(self.wait(door), 0)

    def test_4_one_telnet_line_from_socat_or_inetd(self):
        write_drop_file(self.bbs, "GAP", name="Guest Caller", port=1, rate=38400)
        script = os.path.join(self.root, "kezboard-line")
        with open(script, "w") as f:
            f.write(self.line("#!/bin/sh") + "\n" + self.line(
                "cd /srv/bbs/DOORS/KEZBOARD && exec kezboard --drive=C:/srv/bbs --console=none "
                "--com1=stdio,telnet --sysop-level=100 KEZBOARD.CFG") + "\n")
        os.chmod(script, 0o755)

        def socat():
            free = listener()
            number = free.getsockname()[1]
            free.close()
            argv = self.command("socat TCP-LISTEN:2323,reuseaddr,fork EXEC:/srv/bbs/kezboard-line",
                                **{"2323": str(number)})
            self.popen(argv, self.tmp, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + TIMEOUT
            while True:
                try:
                    return Caller.telnet_to(("127.0.0.1", number))
                except ConnectionRefusedError:
                    self.assertLess(time.monotonic(), deadline, "socat does not listen")
                    time.sleep(0.05)

        def inetd():
            # inetd's line: service, socket type, protocol, wait, user, program, its argv.
            fields = self.command("2323 stream tcp nowait bbs /srv/bbs/kezboard-line kezboard-line")
            port = listener()
            self.addCleanup(port.close)
            caller = Caller.telnet_to(port.getsockname())
            connection, _ = port.accept()
            self.popen(fields[6:], "/", executable=fields[5], stdin=connection,
                       stdout=connection, stderr=subprocess.DEVNULL)
            connection.close()
            return caller

        self.check_ok("cd /srv/bbs/DOORS/KEZBOARD && kezboard check --drive=C:/srv/bbs "
                      "--console=none --com1=stdio,telnet --sysop-level=100 KEZBOARD.CFG", cwd="/")
        for front_end in (socat, inetd):
            with self.subTest(front_end=front_end.__name__):
                caller = front_end()
                self.addCleanup(caller.close)
                self.expect_session(caller, telnet_opening=TELNET_OPENING)
                self.quit(caller)
                self.assertTrue(caller.wait_closed())

    def test_5_several_nodes_share_one_board_list(self):
        callers = {}
        doors = {}
        lines = {
            2: "kezboard --drive=C:/srv/bbs --console=none --com1=stdio --sysop-level=100 "
               "--log=/srv/bbs/kezboard.log NODE2.CFG",
            3: "kezboard --drive=C:/srv/bbs --drive=D:/srv/bbs/BBS/NODE2 --console=none "
               "--com1=stdio --sysop-level=100 --log=/srv/bbs/kezboard.log KEZBOARD.CFG",
        }
        with open(os.path.join(self.bbs.door_dir, "NODE2.CFG"), "wb") as f:
            f.write(b"GAP\r\nC:\\BBS\\NODE2\r\n\r\n\r\n0\r\n")
        with open(self.bbs.config, "wb") as f:
            f.write(b"GAP\r\nD:\\\r\n\r\n\r\n0\r\n")
        for node, level in ((2, 100), (3, 20)):
            node_dir = os.path.join(self.bbs.bbs_dir, "NODE%d" % node)
            os.makedirs(node_dir)
            write_drop_file(self.bbs, "GAP", name="Node%d Caller" % node, level=level, port=1,
                            rate=38400, node=node, directory=node_dir)
            os.symlink("../DISPLAY", os.path.join(node_dir, "display"))
            self.check_ok(lines[node], door_line=True, **({"NODE2": "NODE3"} if node == 3 else {}))
        for node in (2, 3):
            argv = self.command(lines[node], **({"NODE2": "NODE3"} if node == 3 else {}))
            door = self.popen(argv, self.bbs.door_dir, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            doors[node] = door
            callers[node] = self.caller_of(door.stdout.fileno(), write_fd=door.stdin.fileno())
        for node, caller in callers.items():
            self.expect_session(caller, sysop=node == 2)
        for node, caller in callers.items():
            caller.send(add_keys(b"Board of node %d" % node))
        for node, caller in callers.items():
            caller.expect(b"Finished!")
            caller.expect(b"Command Me: ")
            self.quit(caller)
            self.assertEqual(self.wait(doors[node]), 0)
        boards = sorted(line[:32].rstrip() for line in board_list(self.bbs).split(b"\r\n") if line)
        self.assertEqual(boards, [b"Board of node 2", b"Board of node 3"])
        self.assertEqual({node for node, _, _ in read_log(self.log)}, {2, 3})

    def test_6_the_drop_file_of_a_telnet_node(self):
        for bbs_type in ("GAP", "RBBS", "WC", "SF", "PCB", "TRITEL"):
            with self.subTest(bbs_type=bbs_type):
                self.assertRegex(README, r"\| %s +\| %s +\| " % (bbs_type, re.escape(
                    {"PCB": "PCBOARD.SYS"}.get(bbs_type, DROP_FILES[bbs_type]))))
                rate = 38400
                bbs = make_bbs(self.case_dir(), bbs_type=bbs_type, sysop_level=None)
                write_drop_file(bbs, bbs_type, name="Telnet Caller", port=1, rate=rate)
                log = os.path.join(bbs.root, "kezboard.log")
                door = start_door(bbs, "listen:127.0.0.1:0", self.tmp,
                                  options=["--sysop-level=100", "--log=" + log])
                self.addCleanup(door.kill)
                caller = Caller.telnet_to(door.listen_address())
                self.addCleanup(caller.close)
                caller.expect(b"Command Me: ")
                self.quit(caller)
                self.assertEqual(door.wait_exit(), 0)
                self.assertRegex(log_texts(log)[0], r", COM1 at %d \(--com1=listen:" % rate)


    def test_7_the_sysop_watches_a_node_through_the_attach_console(self):
        sockets = os.path.join(self.tmp, "run-kezboard")
        os.mkdir(sockets, 0o700)  # what the README's install -d makes at boot
        at = {"/run/kezboard": sockets}
        write_drop_file(self.bbs, "GAP", name="Pty Caller", port=1, rate=38400, node=3)
        argv = self.command("kezboard --drive=C:/srv/bbs --console=attach:/run/kezboard/node%N.sock "
                            "--com1=stdio --sysop-level=100 --log=/srv/bbs/kezboard.log KEZBOARD.CFG",
                            **at)
        process, master = spawn_on_pty(argv, self.bbs.door_dir)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        caller = self.caller_of(master, closer=lambda: os.close(master))
        self.expect_session(caller)  # nothing of the console reaches the caller

        listing = subprocess.run(self.command("$ kezboard attach --console-dir=/run/kezboard", **at),
                                 capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        socket_path = os.path.join(sockets, "node3.sock")  # %N: DOOR.SYS line 4
        self.assertRegex(listing.stdout, r"(?m)^3 +%d +Pty Caller +0 +no +%s$"
                         % (process.pid, re.escape(socket_path)))

        sysop = self.terminal()
        sysop.run(self.command("$ kezboard attach /run/kezboard/node1.sock",
                               **dict(at, node1="node3")), self.tmp)
        sysop.wait_for("Command Me:")
        sysop.wait_for("Pty Caller", row=24)
        sysop.keys("F10")  # chat: what the sysop types reaches the caller
        caller.expect(b"Chat mode entered")
        sysop.text("Hello")
        caller.expect(b"".join(sgr(15) + bytes([c]) for c in b"Hello"))  # each in the sysop's white
        caller.send(b"Thanks")
        sysop.wait_for("Thanks")
        sysop.keys("Escape")
        caller.expect(b"Chat mode ended")
        sysop.keys("C-]", "q")
        self.assertEqual(sysop.wait_exit(), 0)
        sysop.wait_for("detached from the door on node 3")

        caller.send(b"\r")  # the door goes on without the sysop
        caller.expect(b"Command Me: ")
        self.quit(caller)
        self.assertEqual(self.wait(process), 0)
        self.assertFalse(os.path.exists(socket_path))
        self.assertEqual(log_texts(self.log)[-1], "end, exit code 0: Q")


PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers")
# What ,charset=auto writes to ask the caller's terminal, and rubs out again once it answered.
CHARSET_PROBE = b"\r\xc3\xa9\x1b[6n" + b"\r\x1b[K"
# A terminal's answer to it: the cursor one column on (UTF-8) or two (CP437, one glyph a byte).
CURSOR_REPORT = {"utf8": b"\x1b[1;2R", "cp437": b"\x1b[1;3R"}
CAFE = {"utf8": "Caf\u00e9".encode("utf-8"), "cp437": b"Caf\x82"}


class Synchronet(GuideTest):
    """The README's Synchronet guide as Synchronet runs an external program: its command line
    with %n, %# and %H filled in, started in the start-up directory with the drop file
    Synchronet wrote (LF line ends) in the node's directory; Standard I/O on a pipe pair and
    SIGHUP at a hang-up, Socket I/O on a socket whose telnet protocol is already taken out."""

    STANDARD = "/sbbs/xtrn/kezboard/kezboard-sbbs --drive=D:%n --com1=stdio,charset=auto SBBS.CFG"
    SOCKET = "/sbbs/xtrn/kezboard/kezboard-sbbs --drive=D:%n --com1=fd:%H,raw,charset=auto SBBS.CFG"

    def setUp(self):
        super().setUp()
        self.sbbs = os.path.join(self.tmp, "sbbs")
        self.at = {"/sbbs": self.sbbs}
        self.door_dir = os.path.join(self.sbbs, "xtrn", "kezboard")
        os.makedirs(self.door_dir)
        os.makedirs(os.path.join(self.sbbs, "data", "logs"))
        self.log = os.path.join(self.sbbs, "data", "logs", "kezboard.log")
        for node in range(1, 5):
            os.makedirs(os.path.join(self.sbbs, "node%d" % node))
        script = os.path.join(self.door_dir, "kezboard-sbbs")
        with open(script, "w") as f:
            f.write(self.line("#!/bin/sh") + "\n" + self.line(
                'cd /sbbs/xtrn/kezboard && exec kezboard --console=none --sysop-level=90 '
                '--log=/sbbs/data/logs/kezboard.log "$@"', **self.at) + "\n")
        os.chmod(script, 0o755)
        for line in ("mkdir -p /sbbs/text/kezboard",
                     "for n in 1 2 3 4; do ln -s /sbbs/text/kezboard /sbbs/node$n/display; done"):
            subprocess.run(self.line(line, **self.at), shell=True, check=True)

    def configure(self, bbs_type):
        """SBBS.CFG, one for every node: the drop file's type on line 1, line 2 D:\\."""
        with open(os.path.join(self.door_dir, "SBBS.CFG"), "wb") as f:
            f.write(bbs_type.encode() + b"\r\nD:\\\r\n\r\n\r\n0\r\n")

    def synchronet_line(self, line, node, socket_fd=None, more="", wire=None):
        """A README command line as Synchronet runs it: %n the node's directory (with its "/"),
        %# its number, %H the socket, %% one %; wire in place of the line's own, and more after it."""
        self.assertTrue("    " + line + "\n" in README, line)
        self.assertLess(len(line), 100, line)  # Synchronet cuts the line at 100 characters
        self.assertLess(len(line.replace("%n", "/sbbs/node%d/" % node)), 100, line)
        node_dir = os.path.join(self.sbbs, "node%d" % node) + "/"
        if wire is not None:
            line = line.replace("stdio,charset=auto", wire)
        line = (line + more).replace("/sbbs", self.sbbs).replace("%%", "\0")
        line = line.replace("%n", node_dir).replace("%#", str(node)).replace("%H", str(socket_fd))
        return shlex.split(line.replace("\0", "%"))

    def start_node(self, io, fixture, name, bbs_type, node=1, charset="utf8", more="", wire=None):
        """Synchronet's drop file in the node's directory, the door started as Synchronet starts
        it, and the caller's terminal answering the character-set question."""
        shutil.copy(os.path.join(PEERS, "synchronet", fixture), os.path.join(self.sbbs, "node%d" % node, name))
        self.configure(bbs_type)
        stderr = open(os.path.join(self.tmp, "sbbs-error-log"), "ab")
        self.addCleanup(stderr.close)
        if io == "standard":
            door = self.popen(self.synchronet_line(self.STANDARD, node, more=more, wire=wire), self.door_dir,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)
            caller = self.caller_of(door.stdout.fileno(), write_fd=door.stdin.fileno())
        else:
            mine, theirs = socket.socketpair()
            self.addCleanup(mine.close)
            door = self.popen(self.synchronet_line(self.SOCKET, node, theirs.fileno(), more), self.door_dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr,
                              pass_fds=[theirs.fileno()])
            theirs.close()
            caller = self.caller_of(mine.fileno(), closer=mine.close)
        if wire is None or "charset=auto" in wire:
            caller.expect(b"\x1b[6n")
            caller.send(CURSOR_REPORT[charset])
        return door, caller

    def test_each_drop_file_on_standard_and_socket_io(self):
        cases = [
            # (I/O, Synchronet's drop file, its name, BBS type, the caller's terminal, how it ends)
            ("standard", "GAPS-DOOR.SYS", "DOOR.SYS", "GAP", "utf8", "Q"),
            ("standard", "G52S-DOOR.SYS", "DOOR.SYS", "GAP", "cp437", "SIGHUP"),
            ("standard", "RB1S-DORINFO1.DEF", "DORINFO1.DEF", "RBBS", "cp437", "Q"),
            ("standard", "D32S-DOOR32.SYS", "DOOR32.SYS", "DOOR32", "utf8", "Q"),
            ("standard", "SFS-SFDOORS.DAT", "SFDOORS.DAT", "SF", "cp437", "Q"),
            ("standard", "WCS-CALLINFO.BBS", "CALLINFO.BBS", "WC", "utf8", "SIGHUP"),
            ("socket", "D32K-DOOR32.SYS", "DOOR32.SYS", "DOOR32", "cp437", "hang-up"),
            ("socket", "GAPS-DOOR.SYS", "DOOR.SYS", "GAP", "utf8", "Q"),
        ]
        for io, fixture, name, bbs_type, charset, end in cases:
            with self.subTest(io=io, drop_file=fixture, caller=charset):
                for stale in (self.log, os.path.join(self.door_dir, "kezboard.lst")):
                    if os.path.exists(stale):
                        os.remove(stale)
                door, caller = self.start_node(io, fixture, name, bbs_type, charset=charset)
                caller.expect(b"Command Me: ")
                self.assertEqual(caller.data, CHARSET_PROBE + menu_bytes(sysop=False))
                # A CP437 255 in the name goes both ways as one byte: no telnet on this line.
                typed = CAFE[charset] + (b" \xff" if charset == "cp437" else b"")
                self.add_board(caller, typed)
                if charset == "cp437":
                    self.assertIn(b"Caf\x82 \xff", caller.data)  # the echo, as typed
                    self.assertNotIn(b"\xff\xff", caller.data)
                if end == "Q":
                    self.quit(caller)
                elif end == "SIGHUP":  # Synchronet's at a hang-up on Standard I/O
                    door.send_signal(signal.SIGHUP)
                else:
                    caller.close()
                self.assertEqual(self.wait(door), 0)
                with open(os.path.join(self.door_dir, "kezboard.lst"), "rb") as f:
                    self.assertEqual(f.read()[:32], b"Caf\x82" + (b" \xff" if charset == "cp437" else b"")
                                     + b" " * (26 if charset == "cp437" else 28))
                texts = log_texts(self.log)
                wire = "stdio,charset=auto" if io == "standard" else "fd:%d,raw,charset=auto"
                start = [t for t in texts if t.startswith("start: ")][0]
                self.assertRegex(start, r"^start: %s( \(Synchronet BBS for Linux  Version 3.22a\))?, "
                                 r"(Ann Reader|ANN READER), level 50, COM1 at 38400 \(--com1=%s\)$"
                                 % (bbs_type, wire.replace("%d", r"\d+")))
                self.assertEqual(texts[-1], "end, exit code 0: %s" % end)

    def test_dorinfo_of_the_node_through_the_drop_file_option(self):
        # DORINFO#.DEF on node 2: DORINFO2.DEF, named by --drop-file=DORINFO%#.DEF.
        self.assertIn("`--drop-file=DORINFO%#.DEF`", README)
        door, caller = self.start_node("standard", "node2-DORINFO2.DEF", "DORINFO2.DEF", "RBBS", node=2,
                                       more=" --drop-file=DORINFO%#.DEF")
        caller.expect(b"Command Me: ")
        self.assertEqual(caller.data, CHARSET_PROBE + menu_bytes(sysop=True))  # level 90: the sysop
        self.quit(caller)
        self.assertEqual(self.wait(door), 0)
        self.assertTrue(log_texts(self.log)[0].startswith("start: RBBS, SAM SYSOP, level 90, COM1 at 38400"))

    def test_translate_character_set_on_and_the_input_suffix(self):
        # Synchronet converting the door's output for UTF-8 terminals only: ,input=utf8 takes a
        # UTF-8 caller's typing, and a CP437 caller's "é" arrives as "?".
        for charset, stored in (("utf8", b"Caf\x82"), ("cp437", b"Caf?")):
            with self.subTest(caller=charset):
                self.assertIn(",input=utf8` fits the\nUTF-8 callers (a CP437 caller's \"\u00e9\" is then stored "
                              "as \"?\")", README)
                list_path = os.path.join(self.door_dir, "kezboard.lst")
                if os.path.exists(list_path):
                    os.remove(list_path)
                door, caller = self.start_node("standard", "GAPS-DOOR.SYS", "DOOR.SYS", "GAP", wire="stdio,input=utf8")
                caller.expect(b"Command Me: ")
                self.add_board(caller, CAFE[charset])
                self.quit(caller)
                self.assertEqual(self.wait(door), 0)
                with open(list_path, "rb") as f:
                    self.assertEqual(f.read()[:32], stored.ljust(32))

    def test_pcboard_sys_ends_with_users_not_found_in_synchronets_log(self):
        shutil.copy(os.path.join(PEERS, "synchronet", "PCBS-USERS.SYS"),
                    os.path.join(self.sbbs, "node1", "USERS.SYS"))
        door, caller = self.start_node("standard", "PCBS-PCBOARD.SYS", "PCBOARD.SYS", "PCB", wire="stdio")
        self.assertEqual(self.wait(door), 0)
        caller.wait_closed()
        self.assertEqual(bytes(caller.data), b"")  # the caller is back at the program list
        with open(os.path.join(self.tmp, "sbbs-error-log"), "rb") as f:
            self.assertIn("\u25a0 ERROR: D:\\USERS not found!".encode("utf-8"), f.read())
        texts = log_texts(self.log)
        self.assertIn("drop file D:\\USERS (%s/node1/USERS): missing, but D:\\USERS.SYS (%s/node1/USERS.SYS) "
                      "stands beside it: the BBS writes a user file of its own, not the USERS that BBS type PCB "
                      "reads; a BBS that does (Synchronet) writes other drop files too: choose DOOR.SYS in its "
                      "door settings with GAP on configuration line 1 (or DOOR32.SYS with DOOR32, SFDOORS.DAT "
                      "with SF, DORINFO1.DEF with RBBS, CALLINFO.BBS with WC)" % (self.sbbs, self.sbbs), texts)

    def test_the_check_line_from_synchronets_log(self):
        shutil.copy(os.path.join(PEERS, "synchronet", "GAPS-DOOR.SYS"), os.path.join(self.sbbs, "node1", "DOOR.SYS"))
        self.configure("GAP")
        line = ("/sbbs/xtrn/kezboard/kezboard-sbbs check --drive=D:/sbbs/node1/ --com1=stdio,charset=auto "
                "SBBS.CFG")
        out = self.check_ok(line, cwd=self.tmp, **self.at)
        self.assertIn("caller: ok: Ann Reader, level 50, 239 minutes left, ANSI on, port 1 at 38400, node 2", out)
        self.assertIn("display directory: ok: D:\\display", out)
        # Before a node's first caller: --no-drop-file.
        out = self.check_ok("/sbbs/xtrn/kezboard/kezboard-sbbs check --no-drop-file --drive=D:/sbbs/node2/ "
                            "--com1=stdio,charset=auto SBBS.CFG", cwd=self.tmp, **self.at)
        self.assertIn("drop file: not checked (--no-drop-file", out)


class Enigma(GuideTest):
    """The README's ENiGMA½ guide: its menu entries' cmd and args run as ENiGMA½ runs them,
    on a pseudo-terminal of its own, with the drop file in the node's drop-file directory, and
    for io: socket a port of its own that the door connects to ({srvPort})."""

    def setUp(self):
        super().setUp()
        self.enigma = os.path.join(self.tmp, "enigma")
        self.node_dir = os.path.join(self.enigma, "drop", "node1")
        self.at = {"/srv/enigma": self.enigma}
        for name, bbs_type in (("ENIGMA.CFG", b"GAP"), ("ENIGMA32.CFG", b"DOOR32")):
            with open(os.path.join(self.bbs.door_dir, name), "wb") as f:
                f.write(bbs_type + b"\r\nD:\\\r\n\r\n\r\n0\r\n")
        os.rename(self.bbs.display_dir, os.path.join(self.bbs.bbs_dir, "display"))  # as the README has it
        self.script = os.path.join(self.root, "kezboard-enigma")
        with open(self.script, "w") as f:
            f.write(self.line("#!/bin/sh") + "\n" + self.line(
                'cd /srv/bbs/DOORS/KEZBOARD && exec kezboard --drive=C:/srv/bbs --console=none '
                '--sysop-level=100 --log=/srv/bbs/kezboard.log "$@"') + "\n")
        os.chmod(self.script, 0o755)
        subprocess.run(self.line("(`mkdir -p /srv/enigma/drop/node1 && ln -s /srv/bbs/BBS/display "
                                 "/srv/enigma/drop/node1/display`).", **self.at)[2:-3],
                       shell=True, check=True)

    def line(self, line, **replace):
        # Lines of the menu entry and of prose are looked for as they stand in the README.
        if line.startswith("(`"):
            self.assertIn(line, README)
            for old, new in dict({"/srv/bbs": self.root}, **replace).items():
                line = line.replace(old, new)
            return line
        return super().line(line, **replace)

    def menu_args(self):
        """The args arrays of the README's menu entries, in their order: io socket, io stdio."""
        found = re.findall(r"(?m)^ {12,}args: (\[.*\])$", README)
        self.assertEqual(len(found), 2, found)
        return [json.loads(a) for a in found]

    def run_entry(self, drop_file, io, args, config=None, sysop=False):
        """One call through a menu entry: the drop file as ENiGMA½ writes it (CR LF, its own
        name), the door started with cmd and args, the caller who adds a board typed in UTF-8
        and quits; ENiGMA½ deletes the drop file after the door."""
        os.makedirs(self.node_dir, exist_ok=True)
        name = {"stdio-DOOR.SYS": "DOOR.SYS"}.get(drop_file, "door32.sys")
        shutil.copy(os.path.join(PEERS, "enigma", drop_file), os.path.join(self.node_dir, name))
        door_port = listener()
        self.addCleanup(door_port.close)
        values = {"{node}": "1", "{srvPort}": str(door_port.getsockname()[1])}
        argv = [self.script]
        for arg in args:
            for key, value in dict(values, **self.at).items():
                arg = arg.replace(key, value)
            if config:
                arg = arg.replace("ENIGMA.CFG", config)
            argv.append(arg)
        process, master = spawn_on_pty(argv, "/")
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        self.addCleanup(os.close, master)
        if io == "stdio":
            caller = self.caller_of(master)
        else:
            door_port.settimeout(TIMEOUT)
            connection, _ = door_port.accept()
            self.addCleanup(connection.close)
            caller = self.caller_of(connection.fileno())
        # ENiGMA½ turns the door's output into the caller's characters: CP437 leaves the door.
        self.expect_session(caller, sysop=sysop)
        self.add_board(caller, "Café Board".encode("utf-8"))
        self.quit(caller)
        self.assertEqual(self.wait(process), 0)
        os.remove(os.path.join(self.node_dir, name))
        return argv

    def test_each_menu_entry_runs_the_door(self):
        socket_entry, stdio_entry = self.menu_args()
        self.assertIn("for DOOR.SYS; for DOOR32.SYS, `dropFileType: DOOR32` and `ENIGMA32.CFG`", README)
        self.assertIn("(or `ENIGMA32.CFG` with `dropFileType: DOOR32`", README)
        cases = [
            # (ENiGMA½'s drop file, io, the entry's args, the configuration, its caller, level, rate)
            ("stdio-DOOR.SYS", "socket", socket_entry, None, "Ann Reader", 30, 57600),
            ("socket-door32.sys", "socket", socket_entry, "ENIGMA32.CFG", "Ann Reader", 30, 115200),
            ("stdio-DOOR.SYS", "stdio", stdio_entry, None, "Ann Reader", 30, 57600),
            ("stdio-door32.sys", "stdio", stdio_entry, "ENIGMA32.CFG", "Sam Sysop", 100, 115200),
        ]
        for drop_file, io, args, config, name, level, rate in cases:
            with self.subTest(drop_file=drop_file, io=io):
                self.assertIn("io: %s" % io, README)
                for stale in (self.log, self.bbs.board_list):
                    if os.path.exists(stale):
                        os.remove(stale)
                argv = self.run_entry(drop_file, io, args, config, sysop=level >= 100)
                self.assertEqual(board_list(self.bbs)[:32], b"Caf\x82 Board".ljust(32))
                texts = log_texts(self.log)
                wire = [a for a in argv if a.startswith("--com1=")][0][len("--com1="):]
                if config:
                    told = "DOOR32.SYS hands no handle (line 2 is -1), so --com1=%s is used for the caller" % wire
                    self.assertEqual(texts[0], told)
                    if io == "stdio":  # as the README quotes it
                        self.assertIn("`%s`" % told, README.replace("says\n`", "says `"))
                self.assertIn("%s, level %d, COM1 at %d (--com1=%s)" % (name, level, rate, wire),
                              [t for t in texts if t.startswith("start: ")][0])
                self.assertEqual(texts[-1], "end, exit code 0: Q")

    def test_the_check_lines_between_calls_and_dorinfo_without_ansi(self):
        # Between calls the node has no drop file: the guide's lines, run as they stand.
        os.makedirs(self.node_dir, exist_ok=True)
        lines = ["/srv/bbs/kezboard-enigma check --no-drop-file --drive=D:/srv/enigma/drop/node1 "
                 "--com1=connect:127.0.0.1:{srvPort},input=utf8 ENIGMA.CFG",
                 "/srv/bbs/kezboard-enigma check --no-drop-file --drive=D:/srv/enigma/drop/node1 "
                 "--com1=stdio,input=utf8 ENIGMA.CFG"]
        for line in lines:
            out = self.check_ok(line, cwd="/", **self.at)
            self.assertIn("drop file: not checked (--no-drop-file: the BBS writes it as it starts the door); the "
                          "BBS directory D:\\ (host %s) is there" % self.node_dir, out)
            self.assertIn("display directory: ok: D:\\display", out)
        self.assertIn("--com1=connect:127.0.0.1:{srvPort},input=utf8: ok: {srvPort} given by the BBS at start: "
                      "not checked", self.check_ok(lines[0], cwd="/", **self.at))
        # An entry that adds the attach console to the script's --console=none: the last one counts.
        attach = "--console=attach:%s/node%%N.sock" % self.tmp
        done = subprocess.run(self.command(lines[1], **self.at) + [attach], capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertIn("%s: ok: it replaces --console=none, given before it (of an option given twice, the last "
                      "counts)" % attach, done.stdout)

        # ENiGMA½'s DORINFO1.DEF says 2 on its graphics line: read as no ANSI.
        with open(os.path.join(self.bbs.door_dir, "DORINFO.CFG"), "wb") as f:
            f.write(b"RBBS\r\nD:\\\r\n\r\n\r\n0\r\n")
        shutil.copy(os.path.join(PEERS, "enigma", "DORINFO1.DEF"), os.path.join(self.node_dir, "DORINFO1.DEF"))
        done = subprocess.run([self.script, "check", "--drive=D:" + self.node_dir,
                               "--com1=stdio,input=utf8", "DORINFO.CFG"], capture_output=True,
                              text=True, timeout=TIMEOUT)
        self.assertIn("caller: ok: annr annr, level 30, 546 minutes left, ANSI off, port 1 at 57600", done.stdout)


class Installed(LinuxBbsTest):
    def test_install_runs_the_sample_and_the_manual_page_renders(self):
        prefix = os.path.join(self.tmp, "prefix")
        result = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        door = os.path.join(prefix, "bin", "kezboard")
        page = os.path.join(prefix, "share", "man", "man1", "kezboard.1")
        self.assertTrue(os.access(door, os.X_OK))

        version = subprocess.run([door, "--version"], capture_output=True, text=True)
        self.assertEqual(version.stdout, "kezboard (Kez Board List) %s\n"
                         % os.environ.get("KEZ_VERSION", ""))

        sample = os.path.join(self.tmp, "sample")
        shutil.copytree(os.path.join(REPO, "sample"), sample)
        bbs = Bbs(sample)
        term = self.terminal()
        term.start(bbs, ["KEZBOARD.CFG"], program=door)
        term.wait_for("Command Me:")
        self.assertIn("<M>ake Bulletins", "\n".join(term.screen()))  # the sample's sysop
        term.keys("q")
        self.assertEqual(term.wait_exit(), 0)

        # The README's check of the sample, with <repo> the copy's parent: every item ok.
        check = re.search(r"`(kezboard check --drive=C:<repo>/sample\s+KEZBOARD.CFG)`", README)
        self.assertIsNotNone(check)
        argv = check.group(1).replace("<repo>", self.tmp).split()
        done = subprocess.run([door] + argv[1:], cwd=bbs.door_dir, capture_output=True,
                              text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(done.stdout.endswith("result: ok, the door would start the session\n"),
                        done.stdout)

        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
        manual = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                text=True, env=env, timeout=60)
        self.assertEqual(manual.returncode, 0, manual.stderr)
        self.assertEqual(manual.stderr, "")
        for heading in ("SYNOPSIS", "OPTIONS", "CONFIGURATION FILE", "BBS TYPES AND DROP FILES",
                        "FILES", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"):
            self.assertRegex(manual.stdout, r"(?m)^%s$" % heading)
        self.assertIn("kezboard %s" % os.environ.get("KEZ_VERSION", ""), manual.stdout)

        # The README's uninstall, from the build directory: nothing of the install is left.
        for line in ("xargs -d '\\n' rm -f -- < build/install_manifest.txt",
                     "find /usr/local/share/doc/kezboard -depth -type d -empty -delete"):
            self.assertTrue("    " + line + "\n" in README, line)
            build = os.path.normpath(BUILD)
            line = line.replace("/usr/local", prefix).replace("build/", os.path.basename(build) + "/")
            done = subprocess.run(line, shell=True, cwd=os.path.dirname(build), capture_output=True, text=True,
                                  timeout=TIMEOUT)
            self.assertEqual(done.returncode, 0, done.stderr)
        left = [os.path.join(d, f) for d, _, files in os.walk(prefix) for f in files]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(os.path.join(prefix, "share", "doc", "kezboard")))


if __name__ == "__main__":
    unittest.main()
