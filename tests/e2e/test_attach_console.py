"""The sysop's attach console end to end: the door under a launcher that gives it no terminal
(a session of its own, standard input and output not terminals), a telnet caller on loopback,
and `kezboard attach` in tmux panes: the menu and the status rows, the hot keys, chat from both
sides, detaching and attaching again, the shell, one sysop at a time, another user refused,
the socket removed at every end, and a stopped client that costs the caller nothing."""

import os
import pwd
import re
import signal
import stat
import subprocess
import time

from kezlib import KEZBOARD, TIMEOUT, TempDirTest, as_nobody, board_entry, make_bbs, write_drop_file
from remote_caller import CLEAR, ESC, Caller, menu_bytes, sgr, start_door
from test_sysop_console import (HELP_PAGE, TYPE_EXIT, LocalScreen, attr_sgr, caller_page, line_end,
                                write_hup_shell)

NAME = "Remote Caller"
DETACH = ("C-]", "q")
PAUSE_PROMPT = b"<S>top, <N>onstop, <ENTER> to continue"
PRESS_ENTER = b"Press <ENTER> for Menu..."
ESCAPE_HINT = "Ctrl-] is the escape key, then q detaches"
ESCAPE_MENU = "q detach, ] send Ctrl-], any other key: back"


class AttachConsole(TempDirTest):
    def setUp(self):
        super().setUp()
        self.sockets = os.path.join(self.tmp, "run")
        os.mkdir(self.sockets, 0o700)

    def start_door(self, socket_path=None, remote=True, minutes=30, env=None, boards=None):
        """The door with --console=attach on a socket in self.sockets (node%N.sock unless
        socket_path is given), started as a BBS without terminals starts it; remote: a telnet
        caller on COM1 at 2400 bps, connected and at the menu (self.caller)."""
        self.bbs = make_bbs(self.case_dir(), sysop_level=100, boards=boards)
        write_drop_file(self.bbs, "GAP", name=NAME, level=20, minutes=minutes,
                        port=1 if remote else 0, rate=2400 if remote else 0)
        option = "--console=attach:" + (socket_path or os.path.join(self.sockets, "node%N.sock"))
        environment = dict(os.environ, **(env or {}))
        if remote:
            door = start_door(self.bbs, "listen:127.0.0.1:0", self.tmp, options=[option],
                              env=environment, start_new_session=True)
        else:
            self.stderr_path = os.path.join(self.tmp, "door-stderr-%d" % time.monotonic_ns())
            with open(self.stderr_path, "wb") as err:
                door = subprocess.Popen([KEZBOARD, self.bbs.drive_option, option, "KEZBOARD.CFG"],
                                        cwd=self.bbs.door_dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=err, env=environment,
                                        start_new_session=True)
        self.addCleanup(self.kill, door)
        if remote:
            door.caller = self.caller = Caller.telnet_to(door.listen_address())
            self.addCleanup(self.caller.close)
            self.caller.expect(b"Command Me: ")
        return door

    @staticmethod
    def kill(door):
        process = getattr(door, "process", door)
        if process.poll() is None:
            process.kill()
            process.wait()

    def wait_socket(self, door, name=None):
        """The path of the door's socket once it is there. Its name is node%N.sock: the drop
        file's node number, or the door's process id while no node is read from it."""
        pid = getattr(door, "process", door).pid
        deadline = time.monotonic() + TIMEOUT
        while True:
            found = [n for n in os.listdir(self.sockets)
                     if stat.S_ISSOCK(os.lstat(os.path.join(self.sockets, n)).st_mode)]
            if found if name is None else name in found:
                break
            self.assertLess(time.monotonic(), deadline, "no socket in %s" % self.sockets)
            time.sleep(0.02)
        if name is None:
            self.assertEqual(len(found), 1, found)
            name = found[0]
            self.assertRegex(name, r"^node(1|%d)\.sock$" % pid)
        path = os.path.join(self.sockets, name)
        self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), 0o600)
        return path

    def attach(self, path, width=80, height=25, prefix=()):
        """`kezboard attach PATH` in a tmux pane of its own."""
        term = self.terminal(width=width, height=height)
        term.run(list(prefix) + [KEZBOARD, "attach", path], self.tmp)
        return term

    def receive(self, expected):
        """The caller's next bytes are exactly `expected`."""
        self.assertEqual(self.caller.expect(expected), expected)

    def wait_rows(self, term, first, rows):
        """Rows first, first+1, ... of the pane become exactly rows."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            got = tuple(term.screen()[first - 1:first - 1 + len(rows)])
            if got == tuple(rows):
                return
            if time.monotonic() > deadline:
                self.assertEqual(got, tuple(rows))
            time.sleep(0.05)

    def wait_message(self, term, text):
        """The client's message appears; it may wrap at the pane's right edge."""
        deadline = time.monotonic() + TIMEOUT
        while text not in "".join(term.screen()):
            self.assertLess(time.monotonic(), deadline, "%r not in:\n%s" % (
                text, "\n".join(term.screen())))
            time.sleep(0.05)
        return "".join(term.screen())

    def listing(self):
        out = subprocess.run([KEZBOARD, "attach", "--console-dir=" + self.sockets],
                             capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.splitlines()


class Watching(AttachConsole):
    def test_watch_time_keys_chat_detach_and_attach_again(self):
        door = self.start_door(minutes=30)
        path = self.wait_socket(door)
        term = self.attach(path)
        # The node's screen as a local screen shows it: the menu, and the status rows.
        term.wait_for("Command Me:", row=10)
        self.wait_rows(term, 24, caller_page(30))
        self.assertEqual(term.attr_at(25, 33), 0x70)

        term.keys("F7")
        self.wait_rows(term, 24, caller_page(35))
        term.keys("Home")
        self.wait_rows(term, 24, HELP_PAGE)
        term.keys("Home")
        self.wait_rows(term, 24, caller_page(35))

        # Chat, with a word carried to the next line on either side.
        before = LocalScreen().feed(self.caller.data)
        white, cyan, magenta = sgr(15), sgr(11), sgr(13)
        term.keys("F10")
        self.receive(magenta + line_end(13) + b"Chat mode entered.........." + line_end(13) +
                     line_end(13))
        term.wait_for("Chat mode entered..........", row=11)
        line = "x" * 73 + " hello"
        term.text(line)
        self.receive(b"".join(white + c.encode() for c in line))
        term.text("!")
        self.receive(white + b"\b \b" * 5 + b" " + line_end(15) + b"hello!")
        self.caller.send(b"\r")
        self.receive(cyan + line_end(11) + line_end(11))
        line = "y" * 73 + " world"
        self.caller.send(line.encode())
        self.receive(b"".join(cyan + c.encode() for c in line))
        self.caller.send(b"?")
        self.receive(cyan + b"\b \b" * 5 + b" " + line_end(11) + b"world?")
        screen = term.wait_for("world?", row=17)
        self.assertEqual(screen[12], "x" * 73 + " " * 7)
        self.assertEqual(screen[13].rstrip(), "hello!")
        self.assertEqual(screen[15], "y" * 73 + " " * 7)
        self.assertEqual(term.attr_at(17, 1), 11)
        term.keys("Escape")
        self.receive(white + magenta + line_end(13) + b"Chat mode ended.........." + line_end(13) +
                     attr_sgr(before.attr) + CLEAR + before.replay() + before.restored())
        deadline = time.monotonic() + TIMEOUT
        while "Chat mode" in "\n".join(term.screen()):
            self.assertLess(time.monotonic(), deadline, "\n".join(term.screen()))
            time.sleep(0.05)
        term.wait_for("Kez Board List 1.0", row=1)
        term.wait_for("Command Me:", row=10)

        # Detaching leaves the door running and the terminal as it was, with the client's line.
        term.keys(*DETACH)
        self.assertEqual(term.wait_exit(), 0)
        self.wait_message(term, ESCAPE_HINT)
        self.wait_message(term, "detached from the door")
        self.caller.send(b"x")
        self.receive(menu_bytes(sysop=False))
        self.assertEqual(self.listing()[1].split()[5], "no")  # no sysop attached now

        # Attaching again shows the current screen at once.
        again = self.attach(path)
        again.wait_for("Command Me:", row=10, timeout=3)
        self.wait_rows(again, 24, caller_page(35))
        # Ctrl-C at the client is Ctrl-Break at the node: the door ends with 255, the client says
        # so, and the socket goes with the door.
        again.keys("C-c")
        self.assertEqual(door.wait_exit(), 255)
        self.assertEqual(again.wait_exit(), 0)
        self.wait_message(again, "the door on node 1 has ended: Ctrl-Break.")
        self.assertEqual(os.listdir(self.sockets), [])

    def test_a_terminal_too_small_is_refused_and_one_that_shrinks_gets_a_message(self):
        door = self.start_door(remote=False)
        path = self.wait_socket(door)
        small = self.attach(path, width=79, height=25)
        self.assertEqual(small.wait_exit(), 1)
        self.wait_message(small, "the door's screen needs a terminal of at least 80 x 24, and this "
                                 "one is 79 x 25")
        term = self.attach(path)
        term.wait_for("Command Me:", row=10)
        self.resize(term, 70, 20)
        term.wait_for("The door's screen needs 80 x 24;")
        term.wait_for("this terminal is 70 x 20.")
        term.wait_for("Ctrl-] is the escape key")
        self.resize(term, 80, 25)
        term.wait_for("Command Me:", row=10)
        term.wait_for("(LOCAL)", row=25)
        self.assertNotIn("needs 80 x 24", "\n".join(term.screen()))

    @staticmethod
    def resize(term, width, height):
        term._tmux("resize-window", "-t", "kez", "-x", str(width), "-y", str(height))
        term.width, term.height = width, height


class Console(AttachConsole):
    """What the sysop sees of the client itself: the escape key and its menu, sizes, node
    numbers and why the door ended."""

    def title(self, term):
        return term._tmux("display-message", "-p", "-t", "kez", "#{pane_title}").stdout.strip()

    def wait_title(self, term, predicate):
        deadline = time.monotonic() + TIMEOUT
        while not predicate(self.title(term)):
            self.assertLess(time.monotonic(), deadline, "title: %r" % self.title(term))
            time.sleep(0.05)

    def test_the_escape_key_is_always_shown_and_its_menu_acts_on_the_answer(self):
        door = self.start_door()
        path = self.wait_socket(door)
        term = self.attach(path, height=30)
        term.wait_for("Command Me:", row=10)
        # Below the door's screen on a taller terminal, and in the terminal's title.
        term.wait_for(ESCAPE_HINT + "; the door on node 1, for " + NAME, row=26)
        self.wait_title(term, lambda title: ESCAPE_HINT in title and "node 1" in title)
        self.wait_rows(term, 24, caller_page(30))

        # Ctrl-] then another key: the menu's line, then back with nothing sent; Ctrl-] then ]
        # sends the door one Ctrl-], a key its menu does not know, so it draws the menu again.
        start = self.caller.mark = len(self.caller.data)
        term.keys("C-]")
        term.wait_for(ESCAPE_MENU, row=26)
        term.keys("x")
        term.wait_for(ESCAPE_HINT, row=26)
        term.keys("C-]", "]")
        self.receive(menu_bytes(sysop=False))
        self.caller.send(b"q")
        self.caller.expect(b"See Ya!")
        self.assertEqual(self.caller.data[start:].count(b"Command Me: "), 1)
        self.assertEqual(door.wait_exit(), 0)
        self.wait_message(term, "the door on node 1 has ended: Q.")
        self.assertEqual(term.wait_exit(), 0)
        self.wait_title(term, lambda title: ESCAPE_HINT not in title)

    def test_on_24_and_25_rows_the_menu_the_listing_and_the_status_rows_show(self):
        boards = [board_entry("Sized Board %03d" % i) for i in range(40)]
        for height in (24, 25):
            with self.subTest(height=height):
                door = self.start_door(boards=boards)
                term = self.attach(self.wait_socket(door), height=height)
                term.wait_for("Command Me:", row=10)
                term.wait_for("Kez Board List 1.0", row=1)
                self.wait_rows(term, height - 1, caller_page(30))
                self.wait_title(term, lambda title: ESCAPE_HINT in title)
                # No row of its own for the menu: it takes the last row until answered.
                term.keys("C-]")
                term.wait_for(ESCAPE_MENU, row=height)
                term.keys("Escape")
                self.wait_rows(term, height - 1, caller_page(30))
                self.caller.send(b"l")
                term.wait_for(PAUSE_PROMPT.decode(), row=height - 2)
                self.wait_rows(term, height - 1, caller_page(30))
                self.assertEqual(term.cursor()[1], height - 2)
                term.keys(*DETACH)
                self.assertEqual(term.wait_exit(), 0)
                said = self.wait_message(term, "detached from the door on node 1")
                self.assertEqual("this terminal has 24 rows" in said, height == 24, said)
                door.process.send_signal(signal.SIGHUP)
                self.assertEqual(door.wait_exit(), 0)

    def test_attach_by_node_number(self):
        door = self.start_door(remote=False)
        self.assertTrue(self.wait_socket(door).endswith("/node1.sock"))
        term = self.terminal()
        term.run([KEZBOARD, "attach", "--console-dir=" + self.sockets, "1"], self.tmp)
        term.wait_for("Command Me:", row=10)
        term.keys(*DETACH)
        self.assertEqual(term.wait_exit(), 0)
        missing = self.terminal()
        missing.run([KEZBOARD, "attach", "--console-dir=" + self.sockets, "2"], self.tmp)
        self.assertEqual(missing.wait_exit(), 1)
        self.wait_message(missing, os.path.join(self.sockets, "node2.sock"))

    def test_the_tool_says_why_the_door_ended(self):
        cases = (
            ("F9", lambda door, term: term.keys("F9"), "F9"),
            ("time up", lambda door, term: term.keys("F6", "F6"), "time up"),
            ("hang-up", lambda door, term: door.caller.close(), "hang-up"),
        )
        for name, end, reason in cases:
            with self.subTest(name):
                door = self.start_door(minutes=8)
                term = self.attach(self.wait_socket(door))
                term.wait_for("Command Me:", row=10)
                end(door, term)
                self.assertEqual(door.wait_exit(), 0)
                self.assertEqual(term.wait_exit(), 0)
                self.wait_message(term, "the door on node 1 has ended: %s." % reason)


class Shell(AttachConsole):
    def test_shell_on_the_tool_detach_during_it_and_back_to_the_caller(self):
        door = self.start_door(env={"COMSPEC": "/bin/sh", "PS1": "kez$ ", "ENV": ""})
        path = self.wait_socket(door)
        before = LocalScreen().feed(self.caller.data)
        term = self.attach(path)
        term.wait_for("Command Me:", row=10)
        term.keys("M-d")
        self.caller.expect(b"Your sysop has dropped to DOS.....")
        screen = term.wait_for("kez$ ")
        self.assertEqual(screen[0].rstrip(), TYPE_EXIT)
        term.text("echo in $(pwd) $((40+2))", enter=True)
        term.wait_for("in %s 42" % self.bbs.door_dir)
        # The shell has the window's 23 rows; what it writes scrolls above the status rows.
        term.text("seq 1 40; stty size", enter=True)
        term.wait_for("23 80", row=22)
        term.wait_for("40", row=21)
        self.wait_rows(term, 24, caller_page(30))
        # Ctrl-] asks on the last row, whose status comes back after the answer.
        term.keys("C-]")
        term.wait_for(ESCAPE_MENU, row=25)
        term.keys("x")
        self.wait_rows(term, 24, caller_page(30))

        # Detached, the shell goes on; attached again, the sysop ends it.
        term.keys(*DETACH)
        self.assertEqual(term.wait_exit(), 0)
        self.wait_message(term, "its shell goes on")
        self.assertIsNone(door.process.poll())
        again = self.attach(path)
        again.wait_for(TYPE_EXIT, row=1)
        again.keys("Enter")
        again.wait_for("kez$ ")
        again.text("exit", enter=True)
        # The door goes on as after any shell: the caller gets the screen from before it.
        self.receive(line_end(14) + attr_sgr(before.attr) + CLEAR + before.replay() +
                     before.restored())
        again.wait_for("Command Me:", row=10)
        self.wait_rows(again, 24, caller_page(30))
        self.caller.send(b"q")
        self.caller.expect(b"See Ya!")
        self.assertEqual(door.wait_exit(), 0)
        self.wait_message(again, "has ended: Q.")
        self.assertEqual(os.listdir(self.sockets), [])


class Refusals(AttachConsole):
    def test_sigterm_or_a_hang_up_in_the_shell_hangs_its_terminal_up_and_ends_the_door_at_once(self):
        cases = (
            ("SIGTERM", lambda door: door.process.send_signal(signal.SIGTERM), 143),
            ("hang-up", lambda door: door.caller.close(), 0),
        )
        for name, end, code in cases:
            with self.subTest(name):
                case = self.case_dir()
                script, hung_up, marker = write_hup_shell(case)
                door = self.start_door(env={"COMSPEC": script})
                term = self.attach(self.wait_socket(door))
                term.wait_for("Command Me:", row=10)
                term.keys("M-d")
                deadline = time.monotonic() + TIMEOUT
                while not os.path.exists(marker):
                    self.assertLess(time.monotonic(), deadline, "the shell did not run")
                    time.sleep(0.02)
                start = time.monotonic()
                end(door)
                self.assertEqual(door.wait_exit(), code)
                self.assertLess(time.monotonic() - start, 1.0)
                self.assertTrue(os.path.exists(hung_up), "the shell's terminal was not hung up")
                self.assertEqual(term.wait_exit(), 0)

    def test_one_sysop_at_a_time_another_user_refused_and_the_list(self):
        door = self.start_door()
        path = self.wait_socket(door)
        term = self.attach(path)
        term.wait_for("Command Me:", row=10)

        second = self.attach(path)
        said = self.wait_message(second, "already has a sysop attached")
        self.assertEqual(second.wait_exit(), 1)
        user = pwd.getpwuid(os.geteuid()).pw_name
        self.assertRegex(said, r"attached: %s on /dev/pts/\d+ \(pid %d\)" % (
            re.escape(user), term.command_pid("attach")))

        rows = self.listing()
        self.assertEqual(rows[0].split(), ["NODE", "PID", "CALLER", "MINUTES", "SYSOP", "SOCKET"])
        self.assertEqual(len(rows), 2, rows)
        fields = rows[1].split()
        self.assertEqual(fields[1], str(door.process.pid))
        self.assertEqual(fields[2:4], NAME.split())
        self.assertEqual(fields[4:], ["0", "yes", path])

        if not as_nobody():
            self.skipTest("only root can run the client as another user")
        # The socket is the door user's alone; and were it opened to everyone, the door itself
        # still refuses another user.
        nobody = self.attach(path, prefix=as_nobody())
        self.wait_message(nobody, "permission denied: only the user who runs the door can attach")
        self.assertEqual(nobody.wait_exit(), 1)
        os.chmod(self.tmp, 0o755)
        os.chmod(self.sockets, 0o755)
        os.chmod(path, 0o666)
        nobody = self.attach(path, prefix=as_nobody())
        self.wait_message(nobody, "only %s, who runs this door, may attach to it" % user)
        self.assertEqual(nobody.wait_exit(), 1)
        # None of it disturbed the door, the caller or the attached sysop.
        term.keys("F7")
        self.wait_rows(term, 24, caller_page(35))
        self.caller.send(b"x")
        self.receive(menu_bytes(sysop=False))


class Ends(AttachConsole):
    def test_the_socket_goes_at_every_end_and_a_stale_one_is_replaced(self):
        for how, code in ((signal.SIGHUP, 0), (signal.SIGTERM, 143)):
            with self.subTest(how=how.name):
                door = self.start_door(remote=False)
                self.wait_socket(door)
                door.send_signal(how)
                self.assertEqual(door.wait(TIMEOUT), code)
                self.assertEqual(os.listdir(self.sockets), [])

        # A door killed outright leaves its socket; the next one on the path takes it over.
        fixed = os.path.join(self.sockets, "node7.sock")
        door = self.start_door(socket_path=fixed, remote=False)
        self.wait_socket(door, "node7.sock")
        door.kill()
        door.wait()
        self.assertTrue(os.path.exists(fixed))
        door = self.start_door(socket_path=fixed, remote=False)
        deadline = time.monotonic() + TIMEOUT
        while not any(str(door.pid) in row.split() for row in self.listing()):
            self.assertLess(time.monotonic(), deadline, "the new door does not answer the list")
            time.sleep(0.05)
        door.send_signal(signal.SIGHUP)
        self.assertEqual(door.wait(TIMEOUT), 0)
        self.assertEqual(os.listdir(self.sockets), [])

    def test_a_path_that_is_not_a_socket_is_refused_with_code_2(self):
        taken = os.path.join(self.sockets, "notes.txt")
        with open(taken, "w") as f:
            f.write("mine\n")
        door = self.start_door(socket_path=taken, remote=False)
        self.assertEqual(door.wait(TIMEOUT), 2)
        with open(self.stderr_path, "rb") as f:
            self.assertIn(b"notes.txt exists and is not a socket", f.read())
        with open(taken) as f:
            self.assertEqual(f.read(), "mine\n")


class StoppedTool(AttachConsole):
    BOARDS = 20000
    RUNS = 2

    @staticmethod
    def nonstop_listing(caller):
        """L, N at the first pause prompt, then the listing read to its end, and the menu
        again; the listing's bytes."""
        caller.send(b"l")
        caller.expect(PAUSE_PROMPT, timeout=60)
        sock = caller.socket
        sock.settimeout(60)
        received = bytearray()
        caller.send(b"N")
        while received.find(PRESS_ENTER, max(0, len(received) - 65536 - len(PRESS_ENTER))) < 0:
            chunk = sock.recv(1 << 20)
            if not chunk:
                raise AssertionError("the door hung up during the listing")
            received += chunk
        caller.mark = len(caller.data)
        caller.send(b"\r")
        caller.expect(b"Command Me: ", timeout=60)
        return bytes(received)

    @staticmethod
    def resume(pid):
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass

    # What a stopped client costs the caller in speed is a figure of bench/remote_bench.py; here,
    # that the caller gets everything while the client reads nothing.
    def test_a_tool_that_stops_reading_holds_nothing_up(self):
        boards = [board_entry("Listing Board %06d" % i) for i in range(self.BOARDS)]
        alone = self.start_door(socket_path=os.path.join(self.sockets, "alone.sock"), boards=boards)
        self.wait_socket(alone, "alone.sock")
        watched = self.start_door(socket_path=os.path.join(self.sockets, "watched.sock"),
                                  boards=boards)
        path = self.wait_socket(watched, "watched.sock")
        term = self.attach(path)
        term.wait_for("Command Me:", row=10)
        pid = term.command_pid("attach")
        os.kill(pid, signal.SIGSTOP)
        self.addCleanup(self.resume, pid)
        # Listing after listing, far more screens than a socket holds: the caller of the door
        # whose client stopped gets the same whole listings as the caller of the door without one.
        expected = self.nonstop_listing(alone.caller)
        self.assertIn(b"Listing Board %06d" % (self.BOARDS - 1), expected)
        for _ in range(self.RUNS):
            self.assertTrue(self.nonstop_listing(watched.caller) == expected)

        # Reading again, the client gets the screen as it is now: the listing's first page.
        watched.caller.send(b"l")
        watched.caller.expect(PAUSE_PROMPT)
        self.resume(pid)
        term.wait_for(PAUSE_PROMPT.decode())
        term.wait_for("Listing Board 000010")

        # Killed while the screens of a nonstop listing go to it, the client leaves the door and
        # the caller unharmed, and the next sysop attaches as ever.
        watched.caller.send(b"N")
        time.sleep(0.2)
        os.kill(pid, signal.SIGKILL)
        watched.caller.expect(PRESS_ENTER, timeout=60)
        watched.caller.send(b"\r")
        watched.caller.expect(b"Command Me: ")
        again = self.attach(path)
        again.wait_for("Command Me:", row=10)
        for door in (alone, watched):
            door.process.send_signal(signal.SIGHUP)
            self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(os.listdir(self.sockets), [])
