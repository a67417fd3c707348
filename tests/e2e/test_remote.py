"""Remote callers end to end: the real door with COM1 wired to a telnet connection, to
standard input and output, to an inherited socket and to a pseudo-terminal standing in for a
serial line. Each test plays the caller's side and checks the bytes the caller receives."""

import concurrent.futures
import os
import select
import signal
import socket
import subprocess
import termios
import threading
import time
import tty
import unittest

from kezlib import TempDirTest, board_entry, make_bbs, write_drop_file
from remote_caller import (CRLF, IAC, TELNET_OPENING, WIRES, Call, Caller, farewell_bytes,
                           menu_bytes, sgr, start_door)

PRESS_ENTER = b"Press <ENTER> for Menu..."
PAUSE_PROMPT = b"<S>top, <N>onstop, <ENTER> to continue"


class RemoteTest(TempDirTest):
    """A BBS with a remote caller on COM1 at 2400 bps (level 20: the caller menu)."""

    def remote_bbs(self, boards=None, locked_baud="0", rate=2400, root=None):
        bbs = make_bbs(root or self.tmp, sysop_level=100, boards=boards, locked_baud=locked_baud)
        write_drop_file(bbs, "GAP", name="Remote Caller", level=20, minutes=30, port=1,
                        rate=rate)
        return bbs

    def door(self, bbs, wire, **popen):
        door = start_door(bbs, wire, self.tmp, **popen)
        self.addCleanup(door.kill)
        return door

    def telnet_door(self, bbs, **kwargs):
        door = self.door(bbs, "listen:127.0.0.1:0")
        caller = Caller.telnet_to(door.listen_address(), **kwargs)
        self.addCleanup(caller.close)
        return door, caller

    def stdio_door(self, bbs):
        door = self.door(bbs, "stdio", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        caller = Caller(door.process.stdout.fileno(), door.process.stdin.fileno(),
                        closer=lambda: (door.process.stdin.close(), door.process.stdout.close()))
        self.addCleanup(caller.close)
        return door, caller

    def pty_door(self, bbs):
        master, slave = os.openpty()
        # The door opens the slave by its path; the test keeps its own descriptor of it so
        # the master can be read before the door has opened the line.
        self.addCleanup(os.close, slave)
        door = self.door(bbs, os.ttyname(slave))
        caller = Caller(master, closer=lambda: os.close(master))
        self.addCleanup(caller.close)
        return door, caller, slave

    def quit(self, door, caller):
        caller.send(b"q")
        self.assertEqual(door.wait_exit(), 0)
        caller.wait_closed(timeout=0.5)  # a serial line stays open: the test holds it too
        self.assertEqual(caller.data[caller.mark:], farewell_bytes())


class MenuBytes(RemoteTest):
    def test_every_wire_gets_the_menu_byte_for_byte_and_quits(self):
        def telnet(bbs):
            door, caller = self.telnet_door(bbs)
            return door, caller, TELNET_OPENING

        def inherited_socket(bbs):
            mine, theirs = socket.socketpair()
            self.addCleanup(mine.close)
            door = self.door(bbs, "fd:%d" % theirs.fileno(), pass_fds=[theirs.fileno()])
            theirs.close()
            return door, Caller(mine.fileno(), telnet=True), TELNET_OPENING

        def stdio(bbs):
            return self.stdio_door(bbs) + (b"",)

        def serial_line(bbs):
            return self.pty_door(bbs)[:2] + (b"",)

        for wire in (telnet, inherited_socket, stdio, serial_line):
            with self.subTest(wire=wire.__name__):
                door, caller, opening = wire(self.remote_bbs(root=self.case_dir()))
                caller.expect(b"Command Me: ")
                # The opening offers come first, then the menu: ANSI colours, CR LF, no
                # negotiation in between (the caller's agreement is not answered again).
                self.assertEqual(caller.raw, opening + menu_bytes(sysop=False))
                self.quit(door, caller)


class CallerCommands(RemoteTest):
    NAME = b"Caf\x82 \xff Board"  # CP437 e-acute, and the byte 255

    def expected_entry(self):
        return (self.NAME.ljust(32) + b"(555) 123-4567  " + b"Wildcat!".ljust(14) + b" " +
                b"14400".ljust(10) + b"  Y" + CRLF)

    def add_and_list(self, door, caller, enter, escape_ff):
        def prompt(label, leader):  # the label and its dot leader come in two colours
            caller.expect(label)
            caller.expect(leader)

        def answer(text):
            caller.send((text.replace(b"\xff", b"\xff\xff") if escape_ff else text) + enter)

        caller.expect(b"Command Me: ")
        caller.send(b"a")
        prompt(b"BBS name ", b"........... ")
        answer(self.NAME)
        prompt(b"Phone number ", b"....... ")
        answer(b"555.123.4567")
        prompt(b"BBS Software ", b"....... ")
        answer(b"Wildcat!")
        prompt(b"Maximum baud rate ", b".. ")
        answer(b"14400")
        prompt(b"24 hour operation ", b".. ")
        answer(b"y")
        caller.expect(b"Save this entry (y/N)? ")
        caller.send(b"y")
        caller.expect(b"Finished!")
        caller.expect(PRESS_ENTER)
        caller.send(enter)
        caller.expect(b"Command Me: ")
        # DOS names have no case: the door may have created the list as kezboard.lst.
        names = [n for n in os.listdir(self.bbs.door_dir) if n.lower() == "kezboard.lst"]
        self.assertEqual(len(names), 1, names)
        with open(os.path.join(self.bbs.door_dir, names[0]), "rb") as f:
            self.assertEqual(f.read(), self.expected_entry())

        caller.send(b"L")
        listing = caller.expect(PRESS_ENTER)
        self.assertIn(b"Try These Other Fine Bulletin Boards:", listing)
        self.assertIn(self.expected_entry()[:-2], listing)
        caller.send(enter)
        caller.expect(b"Command Me: ")
        self.quit(door, caller)

    def test_add_and_list_over_telnet_with_either_enter(self):
        for enter in (b"\r\n", b"\r\0"):
            with self.subTest(enter=enter):
                self.bbs = self.remote_bbs(root=self.case_dir())
                door, caller = self.telnet_door(self.bbs)
                self.add_and_list(door, caller, enter, escape_ff=True)
                # The name was echoed with its 255 doubled, and the line ended there.
                self.assertIn(self.NAME.replace(b"\xff", b"\xff\xff"), caller.raw)

    def test_add_and_list_on_stdio(self):
        self.bbs = self.remote_bbs()
        door, caller = self.stdio_door(self.bbs)
        self.add_and_list(door, caller, b"\r", escape_ff=False)
        self.assertIn(self.NAME, caller.raw)

    def test_add_and_list_on_a_serial_line(self):
        self.bbs = self.remote_bbs()
        door, caller, _ = self.pty_door(self.bbs)
        self.add_and_list(door, caller, b"\r", escape_ff=False)


class SerialLine(RemoteTest):
    def test_the_locked_rate_programs_the_line(self):
        # The UART runs at the locked rate; the caller's own rate decides only the status.
        for locked, speed in (("19200", termios.B19200), ("0", termios.B2400)):
            with self.subTest(locked=locked):
                bbs = self.remote_bbs(locked_baud=locked, root=self.case_dir())
                door, caller, slave = self.pty_door(bbs)
                caller.expect(b"Command Me: ")
                attrs = termios.tcgetattr(slave)
                self.assertEqual(attrs[tty.OSPEED], speed)
                self.assertEqual(attrs[tty.LFLAG] & (termios.ICANON | termios.ECHO), 0)
                if locked != "0":
                    self.assertIn(b"Serial port locked at: 19200", door.stderr())
                self.quit(door, caller)


def big_list(path, boards=50000):
    """A board list long enough that a nonstop listing is still going when a test acts."""
    with open(path, "wb") as f:
        f.write(b"".join(board_entry("Board Number %05d" % i).encode() + CRLF
                         for i in range(boards)))


def run_in_parallel(function, cases):
    """function(case) for every case, several at once; returns the results in order (an
    exception comes back as the result, for the test to report under its case)."""
    def guarded(case):
        try:
            return function(case)
        except Exception as error:  # reported by the caller, with the case
            return error
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, len(os.sched_getaffinity(0)))) as pool:
        return list(pool.map(guarded, cases))


class LineTest(RemoteTest):
    """Doors on every kind of wire (remote_caller.Call) sharing one long board list."""

    def setUp(self):
        super().setUp()
        self.list_master = os.path.join(self.tmp, "KEZBOARD.LST.master")
        big_list(self.list_master)
        with open(self.list_master, "rb") as f:
            self.list_bytes = f.read()

    def call_bbs(self, minutes=30):
        bbs = make_bbs(self.case_dir(), sysop_level=100)
        os.link(self.list_master, bbs.board_list)  # every case lists the same boards
        write_drop_file(bbs, "GAP", name="Remote Caller", level=20, minutes=minutes, port=1,
                        rate=2400)
        return bbs

    def list_whole(self):
        with open(self.list_master, "rb") as f:
            return f.read() == self.list_bytes


def reach(place, call):
    """Drives the caller to a place of the door (HANG_UP_PLACES)."""
    caller = call.caller
    caller.expect(b"Command Me: ")
    if place == "menu prompt":
        return
    if place == "Add form":
        caller.send(b"a")
        caller.expect(b"BBS name ")
        caller.expect(sgr(14))
        caller.send(b"Half a name")  # never confirmed: nothing may reach the list
        caller.expect(b"Half a name")
        return
    if place == "chat":
        call.terminal.keys("F10")
        caller.expect(b"Chat mode entered")
        return
    caller.send(b"l")
    caller.expect(PAUSE_PROMPT)
    if place == "listing pause":
        return
    caller.send(b"N")
    caller.expect(b"Board Number 00200")
    if place == "XOFF held":
        caller.send(b"\x13")
        hold_of_xoff(caller)


def pump_for(caller, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        caller.pump(0.05)


def hold_of_xoff(caller):
    """After the caller's XOFF: what was on its way comes, then nothing more."""
    pump_for(caller, 0.5)
    settled = len(caller.data)
    pump_for(caller, 0.5)
    if len(caller.data) != settled:
        raise AssertionError("XOFF did not hold the listing")


HANG_UP_PLACES = ("menu prompt", "listing pause", "nonstop listing", "Add form", "chat",
                  "XOFF held")


class HangUp(LineTest):
    def test_a_hang_up_ends_the_door_within_a_second_on_every_wire_and_at_every_place(self):
        cases = [(wire, place) for place in HANG_UP_PLACES for wire in WIRES]

        def run(case):
            wire, place = case
            terminal = self.terminal() if place == "chat" else None
            call = Call(wire, self.call_bbs(), self.tmp, terminal=terminal)
            try:
                reach(place, call)
                hung_up = time.monotonic()
                call.hang_up()
                code = call.wait_exit(timeout=10)
                return code, time.monotonic() - hung_up
            finally:
                call.close()

        for case, result in zip(cases, run_in_parallel(run, cases)):
            with self.subTest(wire=case[0], place=case[1]):
                if isinstance(result, Exception):
                    raise result
                code, took = result
                self.assertEqual(code, 0)
                self.assertLess(took, 1.0)
        self.assertTrue(self.list_whole())

    def test_sighup_from_the_bbs_ends_a_waiting_door_at_once(self):
        bbs = self.remote_bbs()
        door, caller = self.telnet_door(bbs)
        caller.expect(b"Command Me: ")
        sent = time.monotonic()
        door.process.send_signal(signal.SIGHUP)
        self.assertEqual(door.wait_exit(), 0)
        self.assertLess(time.monotonic() - sent, 2)
        # The exit handler ran: its colour reset is the last thing the caller gets.
        self.assertTrue(caller.wait_closed())
        self.assertEqual(caller.data[caller.mark:], sgr(7, 0))


class Flood:
    """A telnet caller that keeps asking DO ECHO, DONT ECHO (each answered) and never reads."""

    def __init__(self, caller):
        self.caller = caller
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        chunk = bytes([IAC, 253, 1, IAC, 254, 1]) * 512
        while not self.stop.wait(0.005):  # steady, not as fast as the machine allows
            try:
                _, writable, _ = select.select([], [self.caller.write_fd], [], 0.1)
                if writable:
                    os.write(self.caller.write_fd, chunk)
            except OSError:
                return

    def end(self):
        self.stop.set()
        self.thread.join()


def hold_line(hold, call):
    """Puts the door in a hold (HOLDS); returns what must be stopped afterwards, or None."""
    caller = call.caller
    caller.expect(b"Command Me: ")
    if hold == "DO/DONT flood, never reads":
        return Flood(caller)
    caller.send(b"l")
    caller.expect(PAUSE_PROMPT)
    caller.send(b"N")
    caller.expect(b"Board Number 00200")
    if hold == "XOFF during a listing":
        caller.send(b"\x13")
        hold_of_xoff(caller)
    else:
        # The caller reads nothing from here on. The door writes on until the kernel's
        # buffers for the socket are full (it grows them for a while): then it is held.
        wait_for_full_send_queue(caller.socket.getpeername()[1])
    return None


def wait_for_full_send_queue(door_port, timeout=30):
    """Waits until the kernel's send queue of the door's end of a loopback TCP connection
    stops growing: the door can send nothing more."""
    def queued():
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if int(fields[1].split(":")[1], 16) == door_port and fields[3] == "01":
                    return int(fields[4].split(":")[0], 16)
        return 0
    deadline = time.monotonic() + timeout
    last, steady_since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now = queued()
        if now != last:
            last, steady_since = now, time.monotonic()
        elif now > 0 and time.monotonic() - steady_since > 0.5:
            return
        time.sleep(0.05)
    raise AssertionError("the door's output never filled the line")


HOLDS = ("XOFF during a listing", "never reads, nonstop listing", "DO/DONT flood, never reads")
# How each end is brought about, and the exit code it gives.
ENDS = {
    "SIGHUP": (lambda call: call.signal(signal.SIGHUP), 0),
    "SIGTERM": (lambda call: call.signal(signal.SIGTERM), 143),
    "hang-up": (lambda call: call.hang_up(), 0),
    "F9": (lambda call: call.terminal.keys("F9"), 0),
    "time limit": (None, 0),  # a one-minute session: the limit comes by itself
    "line takes nothing": (None, 0),  # a minute with output waiting and none taken
}


class Holds(LineTest):
    def test_nothing_holds_a_node(self):
        cases = [(hold, end) for end in ("time limit", "line takes nothing") for hold in HOLDS
                 if not (end == "line takes nothing" and hold.startswith("XOFF"))]
        cases += [(hold, end) for end in ("SIGHUP", "SIGTERM", "hang-up", "F9") for hold in HOLDS]

        def run(case):
            hold, end = case
            bbs = self.call_bbs(minutes=1 if end == "time limit" else 30)
            call = Call("telnet listen", bbs, self.tmp, terminal=self.terminal(),
                        receive_buffer=4096)
            stoppable = None
            try:
                stoppable = hold_line(hold, call)
                held = time.monotonic()
                act, _ = ENDS[end]
                if act:
                    act(call)
                code = call.wait_exit(timeout=90)
                ended = time.monotonic()
                return code, ended - held, ended - call.started
            finally:
                if stoppable:
                    stoppable.end()
                call.close()

        for case, result in zip(cases, run_in_parallel(run, cases)):
            hold, end = case
            with self.subTest(hold=hold, end=end):
                if isinstance(result, Exception):
                    raise result
                code, since_held, since_start = result
                self.assertEqual(code, ENDS[end][1])
                if end == "time limit":
                    self.assertGreater(since_start, 58.5)
                    self.assertLess(since_start, 62.5)
                elif end == "line takes nothing":
                    # A minute after the kernel took the last byte, which it does for a few
                    # seconds after the caller stops reading.
                    self.assertGreater(since_held, 55)
                    self.assertLess(since_held, 75)
                else:
                    self.assertLess(since_held, 1.0)
        self.assertTrue(self.list_whole())


def send_while_reading(caller, data):
    """Sends data while reading what the door sends meanwhile (its echo, a listing), as a
    terminal does with a paste."""
    view = memoryview(data)
    deadline = time.monotonic() + 60
    while view and time.monotonic() < deadline:
        readable, writable, _ = select.select([caller.read_fd], [caller.write_fd], [], 1)
        if readable:
            caller.pump(0)
        if writable:
            view = view[os.write(caller.write_fd, view[:4096]):]
    if view:
        raise AssertionError("the door stopped taking the caller's bytes")


def stored_lines(bbs):
    """The board list's lines (DOS names have no case: the door may have made kezboard.lst)."""
    names = [n for n in os.listdir(bbs.door_dir) if n.lower() == "kezboard.lst"]
    with open(os.path.join(bbs.door_dir, names[0]), "rb") as f:
        return f.read().split(CRLF)


class TypedAhead(RemoteTest):
    """What the caller types before the door asks for it is kept, however much it is: the
    door holds him back (RTS) while it is busy and takes it all later, in order."""

    def test_a_64_kb_paste_into_a_field_arrives_whole_and_in_order(self):
        paste = bytes(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[i % 62]
                      for i in range(64 * 1024))
        for wire in ("telnet listen", "stdio pipes", "device"):
            with self.subTest(wire=wire):
                bbs = self.remote_bbs(root=self.case_dir())
                call = Call(wire, bbs, self.tmp)
                self.addCleanup(call.close)
                caller = call.caller
                caller.expect(b"Command Me: ")
                caller.send(b"a")
                caller.expect(b"BBS name ")
                caller.expect(sgr(14))
                send_while_reading(caller, paste + call.enter())
                caller.expect(b"Phone number ")  # the Enter after it came too
                self.assertIn(paste, caller.data)  # every byte echoed, in order
                for answer in (b"5551234567", b"Soft", b"2400", b"y"):
                    caller.send(answer + call.enter())
                caller.expect(b"Save this entry (y/N)? ")
                caller.send(b"y")
                caller.expect(PRESS_ENTER)
                self.assertEqual(stored_lines(bbs)[0][:32], paste[:31] + b" ")

    def test_typing_ahead_during_a_nonstop_listing_loses_nothing(self):
        boards = [board_entry("Board Number %05d" % i) for i in range(20000)]
        bbs = self.remote_bbs(boards=boards)
        call = Call("telnet listen", bbs, self.tmp)
        self.addCleanup(call.close)
        caller, enter = call.caller, call.enter()
        caller.expect(b"Command Me: ")
        caller.send(b"l")
        caller.expect(PAUSE_PROMPT)
        caller.send(b"N")
        caller.expect(b"Board Number 00100")
        # The Enter for the listing's end, then the whole Add form, more than the door's
        # 1,024-byte ring holds, while the listing still runs.
        name = b"Typed Ahead " + b"X" * 3000
        typed = enter + b"a" + enter.join([name, b"5551234567", b"Soft", b"2400", b"y"]) + enter + b"y"
        send_while_reading(caller, typed)
        self.assertFalse(b"Board Number 19999" in caller.data, "the listing ended before the typing")
        caller.expect(b"Finished!", timeout=60)
        self.assertEqual(stored_lines(bbs)[-2][:48], b"Typed Ahead XXXXXXXXXXXXXXXXXXX (555) 123-4567  ")


class BehindFullBuffers(RemoteTest):
    """Whatever the door's receive buffers hold, the caller's XON and XOFF reach it within a
    second: the wire reads on for them while RTS holds him back."""

    def listing_held_by_the_caller(self):
        """A nonstop listing to a caller who reads nothing: the door is held on its output
        and takes none of what he types."""
        boards = [board_entry("Board Number %05d" % i) for i in range(20000)]
        call = Call("telnet listen", self.remote_bbs(boards=boards, root=self.case_dir()), self.tmp,
                    receive_buffer=4096)
        self.addCleanup(call.close)
        caller = call.caller
        caller.expect(b"Command Me: ")
        caller.send(b"l")
        caller.expect(PAUSE_PROMPT)
        caller.send(b"N")
        caller.expect(b"Board Number 00200")
        return call, caller

    def test_a_paste_ending_in_xoff_as_rts_is_held_then_xon_goes_on_within_a_second(self):
        call, caller = self.listing_held_by_the_caller()
        # More than the ring's 768 bytes at which RTS is held, the last one the caller's XOFF.
        caller.send(b"x" * 800 + b"\x13")
        hold_of_xoff(caller)
        caller.send(b"\x11")
        held = len(caller.data)
        start = time.monotonic()
        while len(caller.data) < held + 10000 and time.monotonic() - start < 1.0:
            caller.pump(0.02)
        self.assertGreater(len(caller.data), held + 10000, "the listing did not go on within a second")
        self.assertIsNone(call.door.process.poll())


class Utf8Callers(RemoteTest):
    """A caller on a modern terminal: the real telnet client in a UTF-8 tmux pane."""

    def telnet_client(self, wire):
        door = self.door(self.bbs, wire)
        host, port = door.listen_address()
        term = self.terminal(utf8=True)
        term.start_command(self.tmp, ["telnet", host, str(port)], "",
                           os.path.join(self.tmp, "telnet-pid"))
        return door, term

    def test_the_add_form_over_utf8_shows_the_pcs_characters_and_stores_cp437(self):
        for wire in ("listen:127.0.0.1:0,telnet,utf8", "listen:127.0.0.1:0,charset=auto"):
            with self.subTest(wire=wire):
                self.bbs = self.remote_bbs(root=self.case_dir())
                door, term = self.telnet_client(wire)
                term.wait_for("Command Me:")
                if "auto" in wire:
                    self.assertIn(b"COM1 caller's terminal: UTF-8", door.stderr())
                term.text("a")
                screen = term.wait_for("BBS name")
                self.assertIn("\u2193 \u2193 \u2193", "\n".join(screen))  # the guide arrows
                term.text("Caf\u00e9 \u2591\u2592\u2593", enter=True)
                term.wait_for("Phone number")
                self.assertIn("Caf\u00e9 \u2591\u2592\u2593", "\n".join(term.screen()))
                for answer in ("5551234567", "Soft", "2400", "y"):
                    term.text(answer, enter=True)
                term.wait_for("Save this entry")
                term.text("y")
                term.wait_for("Press <ENTER> for Menu")
                # One character is one byte in the list: the name is cut at 31 characters.
                self.assertEqual(stored_lines(self.bbs)[0][:32],
                                 b"Caf\x82 \xb0\xb1\xb2".ljust(32))
                term.text("", enter=True)
                term.wait_for("Command Me:")
                term.text("q")
                self.assertEqual(door.wait_exit(), 0)
                term.close()

    def test_charset_auto_takes_cp437_when_the_terminal_does_not_answer(self):
        self.bbs = self.remote_bbs()
        door = self.door(self.bbs, "listen:127.0.0.1:0,charset=auto")
        caller = Caller.telnet_to(door.listen_address())
        self.addCleanup(caller.close)
        caller.expect(b"Command Me: ", timeout=5)
        self.assertIn(b"COM1 caller's terminal: CP437", door.stderr())
        # The probe, rubbed out again, then the door's first screen as ever.
        probe = b"\r\xc3\xa9\x1b[6n" + b"\r      \r"
        self.assertEqual(caller.data, probe + menu_bytes(sysop=False))
        self.quit(door, caller)


class Telnet(RemoteTest):
    def test_a_caller_that_refuses_everything_still_gets_the_menu(self):
        bbs = self.remote_bbs()
        door, caller = self.telnet_door(bbs, answer=False)
        # Options the door does not take part in are refused, and asked again get no loop.
        caller.send(bytes([IAC, 253, 24, IAC, 251, 31, IAC, 253, 24]))
        caller.expect(b"Command Me: ")
        self.assertEqual(caller.data, menu_bytes(sysop=False))
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            caller.pump(0.1)
        self.assertEqual(caller.commands[4:], [(252, 24), (254, 31), (252, 24)])
        self.quit(door, caller)


if __name__ == "__main__":
    unittest.main()
