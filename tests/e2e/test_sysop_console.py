"""The sysop's console end to end: the real door in a pseudo-terminal (tmux) with a telnet
caller on loopback. The sysop's hot keys on the status rows, F9, chat typed from both sides
with the caller's bytes checked exactly, and the DOS shell with the caller's screen replayed."""

import os
import re
import shlex
import signal
import time
import unittest

from kezlib import TIMEOUT, TempDirTest, make_bbs, write_drop_file
from remote_caller import CLEAR, CRLF, ESC, Caller, menu_bytes, sgr

NAME = "Remote Caller"
LISTENING = re.compile(r"waiting for a caller on 127\.0\.0\.1:(\d+)")
TYPE_EXIT = "Type EXIT to return to the door....."
PRESS_ENTER = b"Press <ENTER> for Menu..."


def write_hup_shell(case):
    """A shell for COMSPEC in the directory case that marks its start and, at SIGHUP, its
    hang-up, then runs until it is ended: (its path, the hang-up's marker, the start's)."""
    hung_up = os.path.join(case, "HUNG_UP")
    marker = os.path.join(case, "MARKER")
    script = os.path.join(case, "shell.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\ntrap 'echo hup > %s; exit 0' HUP\necho ran > %s\n"
                "while :; do sleep 0.05; done\n" % (shlex.quote(hung_up), shlex.quote(marker)))
    os.chmod(script, 0o755)
    return script, hung_up, marker


def status_row(*items):
    """A status row as the terminal shows it: 80 blanks with texts at 1-based columns."""
    row = [" "] * 80
    for column, text in items:
        row[column - 1:column - 1 + len(text)] = text
    return "".join(row)


def caller_page(left, on=0, name=NAME, level=20, rate=2400):
    connection = "(%d)" % rate
    return (status_row((2, name + " "), (32, "Use Kez Software!"), (66, "Time On  :%4d" % on)),
            status_row((2, "Security Level: %d" % level), (33, "[HOME] For Help"),
                       (55 - len(connection) // 2, connection), (66, "Time Left :%3d" % left)))


HELP_PAGE = (status_row((2, "[F6] Take 5 Minutes"), (30, "[ALT]+[D] Drop To DOS"),
                        (65, "[F9] Quit Door")),
             status_row((2, "[F7] Give 5 Minutes"), (30, "[F10] Chat Mode")))


def attr_sgr(attribute):
    return sgr(attribute & 15, attribute >> 4)


def line_end(colour):
    """What a doorWriteLn sends after its text, with `colour` in force."""
    return sgr(7) + CRLF + attr_sgr(colour)


class LocalScreen:
    """The door's local window (rows 1-23) as the ANSI bytes sent to the caller draw it: the
    emulator's subset of what the door sends (colours, ESC[2J, cursor positioning, CR, LF,
    backspace rubbing out), on a PC console that wraps at column 80 and scrolls. Start-up
    leaves it blank in light grey."""

    ROWS = 23

    def __init__(self):
        self.attr = 7
        self.x = self.y = 0
        self.cells = [[(32, 7)] * 80 for _ in range(self.ROWS)]

    def _newline(self):
        self.y += 1
        if self.y == self.ROWS:
            self.cells = self.cells[1:] + [[(32, self.attr)] * 80]
            self.y -= 1

    def _put(self, byte):
        self.cells[self.y][self.x] = (byte, self.attr)
        self.x += 1
        if self.x == 80:
            self.x = 0
            self._newline()

    def _sequence(self, params, final):
        numbers = [int(p) if p else 0 for p in params.split(";")]
        if final == "m":
            for n in numbers:
                if n == 0:
                    self.attr = 7
                elif n == 1:
                    self.attr |= 8
                elif n == 5:
                    self.attr |= 0x80
                elif 30 <= n <= 37:
                    self.attr = (self.attr & ~7) | [0, 4, 2, 6, 1, 5, 3, 7][n - 30]
                elif 40 <= n <= 47:
                    self.attr = (self.attr & ~0x70) | ([0, 4, 2, 6, 1, 5, 3, 7][n - 40] << 4)
        elif final == "J" and numbers[0] == 2:
            self.cells = [[(32, self.attr)] * 80 for _ in range(self.ROWS)]
            self.x = self.y = 0
        elif final == "H" and len(numbers) == 2:
            self.y, self.x = numbers[0] - 1, numbers[1] - 1

    def feed(self, data):
        i = 0
        while i < len(data):
            m = re.compile(rb"\x1b\[([0-9;]*)([A-Za-z])").match(data, i)
            if m:
                self._sequence(m.group(1).decode(), m.group(2).decode())
                i = m.end()
                continue
            byte = data[i]
            i += 1
            if byte == 13:
                self.x = 0
            elif byte == 10:
                self._newline()
            elif byte == 8:
                if self.x > 0:
                    self.x -= 1
                    self.cells[self.y][self.x] = (32, self.attr)
            else:
                self._put(byte)
        return self

    def replay(self):
        """The bytes doorReplayScreen sends for this screen: 22 rows and 78 cells of row 23,
        each change of attribute as a colour sequence, the first one from attribute 0."""
        out, last = b"", 0
        cells = [cell for row in self.cells for cell in row][:22 * 80 + 78]
        for byte, attribute in cells:
            if attribute != last:
                out += attr_sgr(attribute)
                last = attribute
            out += bytes([byte])
        return out

    def text_rows(self):
        return [bytes(b for b, _ in row).decode("cp437") for row in self.cells]

    def restored(self):
        """What the door sends after the replay: the colour, a blank and a backspace, and the
        cursor put back."""
        return attr_sgr(self.attr) + b" \b" + b"\x1b[%d;%dH" % (self.y + 1, self.x + 1)


class SysopConsole(TempDirTest):
    def door(self, minutes=30, env=None):
        """The door in tmux for a telnet caller at 2400 bps (DOOR.SYS: COM1), connected and
        at the caller's menu; returns the terminal and the caller."""
        self.bbs = make_bbs(self.tmp, sysop_level=100)
        write_drop_file(self.bbs, "GAP", name=NAME, level=20, minutes=minutes, port=1,
                        rate=2400)
        term = self.terminal()
        term.start(self.bbs, ["KEZBOARD.CFG"], options=["--com1=listen:127.0.0.1:0"], env=env)
        port = int(LISTENING.search("\n".join(term.wait_for(LISTENING))).group(1))
        caller = Caller.telnet_to(("127.0.0.1", port))
        self.addCleanup(caller.close)
        caller.expect(b"Command Me: ")
        self.assertEqual(caller.data, menu_bytes(sysop=False))
        term.wait_for("Command Me:", row=10)
        term.wait_for("Time Left :", row=25)
        return term, caller

    def receive(self, caller, expected, timeout=TIMEOUT):
        """The caller's next bytes are exactly `expected`."""
        self.assertEqual(caller.expect(expected, timeout), expected)

    def status(self, term):
        screen = term.screen()
        return screen[23], screen[24]

    def wait_status(self, term, rows):
        deadline = time.monotonic() + TIMEOUT
        while self.status(term) != rows and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.status(term), rows)


class HotKeys(SysopConsole):
    def test_time_keys_and_the_help_page_on_the_status_rows(self):
        term, caller = self.door(minutes=30)
        self.assertEqual(self.status(term), caller_page(30))
        steps = [("F6", 25), ("F6", 20), ("F7", 25), ("F7", 30), ("F7", 35), ("F7", 40)]
        for key, left in steps:
            with self.subTest(key=key, left=left):
                term.keys(key)
                self.wait_status(term, caller_page(left))
        # HOME blanks both rows and draws the help page; again, the caller page comes back
        # whole. F7 on the help page counts too, though no figure shows it.
        term.keys("Home")
        self.wait_status(term, HELP_PAGE)
        term.keys("F7")
        term.keys("Home")
        self.wait_status(term, caller_page(45))
        # None of it reached the caller or the menu: a key outside the menu now redraws the
        # menu, and that is the first thing the caller gets after it.
        caller.send(b"x")
        self.receive(caller, menu_bytes(sysop=False))
        self.assertIsNone(term.exit_code())

    def test_taking_the_time_left_ends_the_session_at_the_next_wait(self):
        term, caller = self.door(minutes=8)
        term.keys("F6", "F6")   # 3 minutes left, then -2: the wait that follows ends it
        caller.expect(b"Sorry, your time has expired!")
        self.assertEqual(term.wait_exit(), 0)

    def test_f9_ends_the_door_at_once_without_hanging_up(self):
        term, caller = self.door()
        term.keys("F9")
        self.assertEqual(term.wait_exit(), 0)
        # The door's last screen, left on the terminal: the status rows were cleared, and
        # nothing was written to the caller's window first.
        text = "\n".join(term.screen())
        for status_text in (NAME, "Use Kez Software!", "Time Left", "[HOME] For Help"):
            self.assertNotIn(status_text, text)
        self.assertEqual(text.rstrip().splitlines()[-1].rstrip(), " " * 31 + "Command Me:")
        # The line stayed up through the exit handler: its colour reset still reached the
        # caller, nothing else did, and only then did the connection close.
        self.assertTrue(caller.wait_closed())
        self.assertEqual(caller.data[caller.mark:], sgr(7))


class Chat(SysopConsole):
    def test_chat_typed_from_both_sides(self):
        term, caller = self.door()
        before = LocalScreen().feed(caller.data)
        white, cyan, magenta = sgr(15), sgr(11), sgr(13)

        term.keys("F10")
        self.receive(caller, magenta + line_end(13) + b"Chat mode entered.........." +
                     line_end(13) + line_end(13))
        term.wait_for("Chat mode entered..........", row=11)

        term.text("hi")                       # the sysop's keys, white before each
        self.receive(caller, white + b"h" + white + b"i")
        caller.send(b"yo")                    # the caller's, light cyan before each
        self.receive(caller, cyan + b"y" + cyan + b"o")
        caller.send(b"\x7f")                  # Backspace (DEL) rubs out on both screens
        self.receive(caller, cyan + b"\b \b")
        caller.send(ESC + b"\t\x0c\x07")        # Esc, TAB, FF, BEL: chat goes on, none echoed
        self.receive(caller, cyan + cyan + cyan + cyan)
        term.keys("F10")                      # no second chat: only its colour is set
        term.keys("Enter")                    # Enter: an empty line (two line ends)
        self.receive(caller, white + white + line_end(15) + line_end(15))
        caller.send(b"\r\n")
        self.receive(caller, cyan + line_end(11) + line_end(11))
        # The local screen rubbed out the o, and shows nothing for the controls.
        term.wait_for("hiy ", row=13)

        # A word reaching column 80 is rubbed out and carried to the next line.
        line = "x" * 73 + " hello"            # 79 characters, the last blank in column 74
        term.text(line)
        self.receive(caller, b"".join(white + c.encode() for c in line))
        term.text("!")
        self.receive(caller, white + b"\b \b" * 5 + b" " + line_end(15) + b"hello!")
        screen = term.wait_for("hello!", row=18)
        self.assertEqual(screen[16], "x" * 73 + " " * 7)
        self.assertEqual(screen[17].rstrip(), "hello!")
        self.assertIsNone(term.exit_code())

        # The sysop's Esc ends chat; the caller gets the screen from before chat again.
        term.keys("Escape")
        self.receive(caller, white + magenta + line_end(13) + b"Chat mode ended.........." +
                     line_end(13) + attr_sgr(before.attr) + CLEAR + before.replay() +
                     before.restored())
        term.wait_for("Kez Board List 1.0", row=1)
        deadline = time.monotonic() + TIMEOUT
        while [r.rstrip() for r in term.screen()[:23]] != [r.rstrip() for r in before.text_rows()]:
            self.assertLess(time.monotonic(), deadline, "\n".join(term.screen()))
            time.sleep(0.05)
        self.assertEqual(term.cursor(), (before.x + 1, before.y + 1, True))
        self.assertEqual(self.status(term), caller_page(30))
        # The menu's wait goes on.
        caller.send(b"q")
        caller.expect(b"See Ya!")
        self.assertEqual(term.wait_exit(), 0)


class DosShell(SysopConsole):
    def shell_door(self):
        """The door with COMSPEC naming a script that changes directory, leaves a marker there
        and waits for the test's go-ahead file before it exits."""
        self.elsewhere = os.path.join(self.tmp, "ELSEWHERE")
        os.makedirs(self.elsewhere)
        self.marker = os.path.join(self.elsewhere, "MARKER")
        self.go = os.path.join(self.tmp, "go")
        script = os.path.join(self.tmp, "shell.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\ncd %s || exit 1\necho ran > MARKER\n"
                    "i=0\nwhile [ ! -e %s ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                    "printf '\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\nthe shell ends\\n'\nexit 0\n"
                    % (shlex.quote(self.elsewhere), shlex.quote(self.go)))
        os.chmod(script, 0o755)
        return self.door(env={"COMSPEC": script})

    def wait_for_marker(self):
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(self.marker):
            self.assertLess(time.monotonic(), deadline, "the shell did not run")
            time.sleep(0.05)

    def test_shell_and_back_with_the_caller_screen_replayed(self):
        term, caller = self.shell_door()
        before = LocalScreen().feed(caller.data)
        term.keys("M-d")
        self.wait_for_marker()
        # While the interpreter runs, the terminal shows the door's screen as it left it: its
        # line at the top of the cleared window, the status rows, the cursor below the line.
        screen = term.wait_for(TYPE_EXIT, row=1)
        self.assertEqual([r.rstrip() for r in screen[:23]], [TYPE_EXIT] + [""] * 22)
        self.assertEqual(self.status(term), caller_page(30))
        self.assertEqual(term.cursor(), (1, 2, True))
        self.assertEqual(term.attr_at(25, 33), 0x70)
        # The caller's keys wait in the ring meanwhile.
        caller.send(b"a")
        open(self.go, "w").close()

        self.receive(caller, sgr(14) + line_end(14) + b"Your sysop has dropped to DOS....." +
                     line_end(14) + attr_sgr(before.attr) + CLEAR + before.replay() +
                     before.restored())
        # The caller's A was read after the shell: the Add form, from the door's directory.
        caller.expect(b"BBS name ")
        term.wait_for("BBS name ")
        self.assertNotIn(TYPE_EXIT, "\n".join(term.screen()))
        self.assertEqual(self.status(term), caller_page(30))
        for answer in (b"Shell Test BBS", b"555.123.4567", b"Wildcat!", b"14400", b"y"):
            caller.send(answer + b"\r\n")
        caller.expect(b"Save this entry (y/N)? ")
        caller.send(b"y")
        caller.expect(b"Finished!")
        names = [n for n in os.listdir(self.bbs.door_dir) if n.lower() == "kezboard.lst"]
        self.assertEqual(len(names), 1, os.listdir(self.bbs.door_dir))
        with open(os.path.join(self.bbs.door_dir, names[0]), "rb") as f:
            self.assertTrue(f.read().startswith(b"Shell Test BBS"))
        self.assertEqual(sorted(os.listdir(self.elsewhere)), ["MARKER"])
        caller.expect(PRESS_ENTER)
        caller.send(b"\r\n")
        caller.expect(b"Command Me: ")
        caller.send(b"q")
        caller.expect(b"See Ya!")
        self.assertEqual(term.wait_exit(), 0)
        # The last screen left on the terminal is the door's alone: the shell's last line, low
        # on the screen the shell had, is not left beside it.
        screen = "\n".join(term.screen())
        self.assertNotIn("the shell ends", screen)
        self.assertIn("See Ya!", screen)

    def test_sigterm_or_a_hang_up_in_the_shell_hangs_it_up_and_ends_the_door_at_once(self):
        # The shell notes its hang-up (SIGHUP) in a file; it would run until then.
        cases = (
            ("SIGTERM", lambda term, caller: os.kill(term.door_pid(), signal.SIGTERM), 143),
            ("hang-up", lambda term, caller: caller.close(), 0),
        )
        for name, end, code in cases:
            with self.subTest(name):
                case = os.path.join(self.tmp, name)
                os.makedirs(case)
                script, hung_up, marker = write_hup_shell(case)
                term, caller = self.door(env={"COMSPEC": script})
                term.keys("M-d")
                deadline = time.monotonic() + TIMEOUT
                while not os.path.exists(marker):
                    self.assertLess(time.monotonic(), deadline, "the shell did not run")
                    time.sleep(0.02)
                start = time.monotonic()
                end(term, caller)
                self.assertEqual(term.wait_exit(poll=0.01), code)
                self.assertLess(time.monotonic() - start, 1.0)
                self.assertTrue(os.path.exists(hung_up), "the shell was not hung up")

    # The door's output to the caller is sent before the child starts, so the caller reads
    # the message while the shell runs.
    def test_the_caller_is_told_while_the_shell_runs(self):
        term, caller = self.shell_door()
        term.keys("M-d")
        self.wait_for_marker()
        try:
            caller.expect(b"Your sysop has dropped to DOS.....", timeout=3)
        finally:
            open(self.go, "w").close()
        caller.expect(b"Command Me: ")


if __name__ == "__main__":
    unittest.main()
