"""A remote caller for the end-to-end tests: the door wired to a socket, a pipe pair or a
pseudo-terminal, and the caller's end of it.

    door = start_door(bbs, "listen:127.0.0.1:0", stderr_path)
    caller = Caller.telnet_to(door.listen_address())
    caller.expect(b"Command Me: ")
    caller.send(b"q")

The API:
    start_door(bbs, wire, scratch, ...)  the door with --console=none --com1=WIRE; a Door
    Door                                 the process, its stderr, listen_address(), wait_exit()
    Caller(read_fd, write_fd, telnet)    the caller's end: send, expect, wait_closed, raw, data
    Caller.telnet_to((host, port))       a telnet caller on a new TCP connection
    Call(kind, bbs, scratch, terminal)   the door with a caller on one kind of wire (WIRES),
                                         headless or in tmux; hang_up, signal, wait_exit
    Screen                               the bytes the door sends for its output operations
    menu_bytes(sysop)                    the main menu exactly as a remote caller receives it
    farewell_bytes()                     what follows "Command Me: " after Q, to the end
"""

import os
import re
import select
import shlex
import signal
import socket
import subprocess
import time

from kezlib import KEZBOARD, TIMEOUT

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, BINARY = 1, 3, 0
# What the door offers on a telnet connection before anything else.
TELNET_OPENING = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY])

ESC = b"\x1b"
CRLF = b"\r\n"
# A clear screen with ANSI: erase, then home, as terminals that leave the cursor where it was
# (xterm and its kind) need.
CLEAR = ESC + b"[2J" + ESC + b"[H"


def sgr(foreground, background=0):
    """The colour sequence the door sends for a PC colour pair."""
    attr = (foreground + 16 * background) & 0xFF
    out = ESC + b"[0"
    if attr & 0x80:
        out += b";5"
    if attr & 0x08:
        out += b";1"
    ansi = [0, 4, 2, 6, 1, 5, 3, 7]
    out += b";3%d;4%d" % (ansi[attr & 7], ansi[(attr >> 4) & 7])
    return out + b"m"


class Screen:
    """Builds the byte stream of the door's output calls for a remote caller with ANSI."""

    def __init__(self):
        self.out = b""
        self.attr = 7

    def color(self, foreground, background=0):
        self.out += sgr(foreground, background)
        self.attr = (foreground + 16 * background) & 0xFF

    def write(self, text):
        self.out += text.encode("cp437") if isinstance(text, str) else text

    def line(self, text=""):
        self.write(text)
        remembered = self.attr
        self.out += sgr(7, 0) + CRLF + sgr(remembered & 15, remembered >> 4)

    def clear(self):
        self.out += CLEAR


def menu_bytes(sysop=False):
    s = Screen()
    s.clear()
    s.color(15)
    s.line(" " * 30 + "Kez Board List 1.0")
    s.color(9)
    s.line(" " * 31 + "By Kez Software")
    s.color(15)
    for _ in range(3):
        s.line()
    items = [("<L>", "ist Bulletin Boards"), ("<A>", "dd Your BBS To The List")]
    if sysop:
        items.append(("<M>", "ake Bulletins"))
    items.append(("<Q>", "uit To BBS"))
    for key, rest in items:
        s.color(14)
        s.write(" " * 28 + key)
        s.color(7)
        s.line(rest)
    s.line()
    s.color(13)
    s.write(" " * 31 + "Command Me: ")
    return s.out


def farewell_bytes():
    s = Screen()
    s.attr = 13
    s.color(14)
    s.write("Quit")
    s.line()
    s.line()
    s.color(15)
    s.line(" " * 35 + "See Ya!")
    s.line()
    s.line()
    s.color(7)  # the exit handler's colour reset, the last thing the caller gets
    return s.out


class Door:
    """The door process started by start_door."""

    def __init__(self, process, stderr_path):
        self.process = process
        self.stderr_path = stderr_path

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read()
        except FileNotFoundError:  # a door in tmux that has not started yet
            return b""

    def listen_address(self, timeout=TIMEOUT):
        """The host and port of a listen: wire, from the door's line on stderr."""
        deadline = time.monotonic() + timeout
        pattern = re.compile(rb"waiting for a caller on \[?([0-9a-fA-F.:]+?)\]?:(\d+)\n")
        while time.monotonic() < deadline:
            m = pattern.search(self.stderr())
            if m:
                return m.group(1).decode(), int(m.group(2))
            if self.process is not None and self.process.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError("the door did not listen: %r" % self.stderr())

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the door did not end within %.0f s; stderr: %r" % (
                timeout, self.stderr()[-2000:]))

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def start_door(bbs, wire, scratch, args=("KEZBOARD.CFG",), options=(), **popen):
    """Runs the door headless in the BBS's door directory with COM1 wired to wire; stderr goes
    to a file in scratch. popen: stdin/stdout/pass_fds for the stdio and fd: wires."""
    stderr_path = os.path.join(scratch, "door-stderr-%d" % time.monotonic_ns())
    argv = [KEZBOARD, bbs.drive_option, "--console=none", "--com1=" + wire] + \
        list(options) + list(args)
    with open(stderr_path, "wb") as err:
        process = subprocess.Popen(argv, cwd=bbs.door_dir, stderr=err,
                                   stdin=popen.pop("stdin", subprocess.DEVNULL),
                                   stdout=popen.pop("stdout", subprocess.DEVNULL), **popen)
    return Door(process, stderr_path)


class Caller:
    """The caller's end of the line. raw: every byte received; data: the same with telnet
    commands taken out (telnet callers); commands: the (command, option) pairs received."""

    def __init__(self, read_fd, write_fd=None, telnet=False, answer=True, closer=None):
        self.read_fd = read_fd
        self.write_fd = read_fd if write_fd is None else write_fd
        self.telnet = telnet
        self.answer = answer
        self.closer = closer
        self.raw = bytearray()
        self.data = bytearray()
        self.commands = []
        self.mark = 0
        self.closed = False
        self._state = 0
        self._command = 0

    @classmethod
    def telnet_to(cls, address, answer=True):
        sock = socket.create_connection(address, timeout=TIMEOUT)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        caller = cls(sock.fileno(), telnet=True, answer=answer, closer=sock.close)
        caller.socket = sock
        return caller

    def send(self, data):
        view = memoryview(data)
        while view:
            select.select([], [self.write_fd], [], TIMEOUT)
            n = os.write(self.write_fd, view)
            view = view[n:]

    def _take(self, chunk):
        self.raw += chunk
        if not self.telnet or (self._state == 0 and IAC not in chunk):
            self.data += chunk
            return
        for b in chunk:
            if self._state == 0:
                if b == IAC:
                    self._state = 1
                else:
                    self.data.append(b)
            elif self._state == 1:
                if b == IAC:
                    self.data.append(b)
                    self._state = 0
                elif b in (WILL, WONT, DO, DONT):
                    self._command, self._state = b, 2
                elif b == SB:
                    self._state = 3
                else:
                    self._state = 0
            elif self._state == 2:
                self.commands.append((self._command, b))
                self._state = 0
                self._answer(self._command, b)
            elif self._state == 3:
                self._state = 4 if b == IAC else 3
            else:
                self._state = 0 if b == SE else 3

    def _answer(self, command, option):
        # A plain client: agrees to echo, go-ahead suppression and binary, and to nothing else.
        if not self.answer:
            return
        if command == WILL:
            self.send(bytes([IAC, DO if option in (ECHO, SGA, BINARY) else DONT, option]))
        elif command == DO:
            self.send(bytes([IAC, WILL if option == BINARY else WONT, option]))

    def pump(self, timeout):
        """Reads what arrives within timeout; False once the door's end is closed."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.read_fd], [], [], max(timeout, 0))
        if not ready:
            return True
        try:
            chunk = os.read(self.read_fd, 65536)
        except OSError:  # EIO: a pseudo-terminal whose other side is gone
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self._take(chunk)
        return True

    def expect(self, pattern, timeout=TIMEOUT):
        """Waits until pattern appears in data after the mark; moves the mark past it and
        returns the data from the old mark to the end of the pattern."""
        deadline = time.monotonic() + timeout
        searched = self.mark
        while True:
            found = self.data.find(pattern, searched)
            searched = max(self.mark, len(self.data) - len(pattern) + 1)
            if found >= 0:
                start, self.mark = self.mark, found + len(pattern)
                return self.data[start:self.mark]
            left = deadline - time.monotonic()
            if left <= 0 or not self.pump(min(left, 0.2)) and self.closed:
                raise AssertionError("%r not received; the last bytes: %r" % (
                    pattern, self.data[-600:]))

    def wait_closed(self, timeout=TIMEOUT):
        """Reads until the door closes its end; True when it did within timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.pump(0.2):
                return True
        return False

    def close(self):
        if self.closer:
            self.closer()
            self.closer = None
        self.closed = True


# ---- one call on every kind of wire ------------------------------------------------------------

# The wires a caller can be on, by the name the tables use.
WIRES = ("telnet listen", "raw listen", "stdio pipes", "stdio pty", "fd", "connect", "device")


class Call:
    """The door with a caller on COM1 over one kind of wire (WIRES), either headless (no
    controlling terminal at all: a session of its own) or in a tmux Terminal (the local
    console there, for the sysop's keys). The caller's end is self.caller; hang_up() ends the
    call as that wire's caller does (closes the socket, the pipes, the terminal's master).

        call = Call("raw listen", bbs, scratch)
        call.caller.expect(b"Command Me: ")
        call.hang_up()
        code = call.wait_exit(timeout=1)
    """

    def __init__(self, kind, bbs, scratch, terminal=None, suffix="", options=(),
                 args=("KEZBOARD.CFG",), receive_buffer=None):
        self.kind = kind
        self.terminal = terminal
        self.process = None
        self.stamp = "%d" % time.monotonic_ns()
        self.stderr_path = os.path.join(scratch, "door-stderr-" + self.stamp)
        self.pid_path = os.path.join(scratch, "door-pid-" + self.stamp)
        self._cleanups = []
        self.started = time.monotonic()
        popen = {}
        redirect = ""
        connect_back = None  # a listening socket the door (or its wrapper) connects to
        telnet = False
        if kind in ("telnet listen", "raw listen"):
            wire = "listen:127.0.0.1:0" + ("" if kind == "telnet listen" else ",raw")
            telnet = kind == "telnet listen"
        elif kind == "connect":
            connect_back = self._listener()
            wire = "connect:127.0.0.1:%d" % connect_back.getsockname()[1]
        elif kind == "fd":
            telnet = True
            if terminal is None:
                mine, theirs = socket.socketpair()
                popen["pass_fds"] = [theirs.fileno()]
                wire = "fd:%d" % theirs.fileno()
            else:
                connect_back = self._listener()
                wire = None  # the wrapper names the descriptor
        elif kind == "stdio pipes":
            wire = "stdio"
            if terminal is None:
                popen.update(stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            else:
                self.fifo_in = os.path.join(scratch, "in-" + self.stamp)
                self.fifo_out = os.path.join(scratch, "out-" + self.stamp)
                os.mkfifo(self.fifo_in)
                os.mkfifo(self.fifo_out)
                # Read and write at once: neither open waits for the other side.
                write_fd = os.open(self.fifo_in, os.O_RDWR)
                read_fd = os.open(self.fifo_out, os.O_RDWR)
                redirect = " <%s >%s" % (shlex.quote(self.fifo_in), shlex.quote(self.fifo_out))
        elif kind in ("stdio pty", "device"):
            master, slave = os.openpty()
            self._cleanups.append(lambda: os.close(slave))
            if kind == "device":
                wire = os.ttyname(slave)
            else:
                wire = "stdio"
                if terminal is None:
                    popen.update(stdin=slave, stdout=slave)
                else:
                    redirect = " <%s >%s" % (os.ttyname(slave), os.ttyname(slave))
        else:
            raise ValueError(kind)
        if wire is not None:
            wire += suffix
        console = ["--console=none"] if terminal is None else (
            ["--console=tty"] if kind.startswith("stdio") else [])
        com = ["--com1=" + wire] if wire is not None else []
        argv = [KEZBOARD, bbs.drive_option] + console + com + list(options) + list(args)
        if terminal is None:
            with open(self.stderr_path, "wb") as err:
                self.process = subprocess.Popen(
                    argv, cwd=bbs.door_dir, stderr=err, start_new_session=True,
                    stdin=popen.pop("stdin", subprocess.DEVNULL),
                    stdout=popen.pop("stdout", subprocess.DEVNULL), **popen)
            if kind == "fd":
                theirs.close()  # the door has its own copy
        else:
            if kind == "fd":
                # The BBS's part: a connected socket handed to the door as a descriptor.
                argv = ["python3", "-c", _FD_WRAPPER, str(connect_back.getsockname()[1]),
                        suffix] + argv
            terminal.start_command(bbs.door_dir, argv, redirect + " 2>" + shlex.quote(self.stderr_path),
                                   self.pid_path)
        self.door = Door(self.process, self.stderr_path)
        # The caller's end.
        if kind in ("telnet listen", "raw listen"):
            sock = socket.socket()
            if receive_buffer:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            sock.settimeout(TIMEOUT)
            sock.connect(self.door.listen_address())
            self._socket_caller(sock, telnet)
        elif connect_back is not None:
            connect_back.settimeout(TIMEOUT)
            sock, _ = connect_back.accept()
            connect_back.close()
            if receive_buffer:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            self._socket_caller(sock, telnet)
        elif kind == "fd":
            self.caller = Caller(mine.fileno(), telnet=True, closer=mine.close)
        elif kind == "stdio pipes":
            if terminal is None:
                stdin, stdout = self.process.stdin, self.process.stdout
                self.caller = Caller(stdout.fileno(), stdin.fileno(),
                                     closer=lambda: (stdin.close(), stdout.close()))
            else:
                self.caller = Caller(read_fd, write_fd,
                                     closer=lambda: (os.close(write_fd), os.close(read_fd)))
        else:
            self.caller = Caller(master, closer=lambda: os.close(master))

    @staticmethod
    def _listener():
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        return server

    def _socket_caller(self, sock, telnet):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.caller = Caller(sock.fileno(), telnet=telnet, closer=sock.close)
        self.caller.socket = sock

    def enter(self):
        """Enter as this wire's caller sends it."""
        return b"\r\n" if self.caller.telnet else b"\r"

    def pid(self, timeout=TIMEOUT):
        if self.process is not None:
            return self.process.pid
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(self.pid_path) as f:
                    return int(f.read().strip())
            except (FileNotFoundError, ValueError):
                time.sleep(0.02)
        raise AssertionError("the door did not start")

    def signal(self, number):
        os.kill(self.pid(), number)

    def hang_up(self):
        self.caller.close()

    def wait_exit(self, timeout=TIMEOUT):
        if self.process is not None:
            return self.door.wait_exit(timeout)
        return self.terminal.wait_exit(timeout, poll=0.01)

    def close(self):
        self.caller.close()
        if self.process is not None:
            self.door.kill()
        elif self.terminal is not None and self.terminal.exit_code() is None:
            try:
                os.kill(self.pid(timeout=0.1), signal.SIGKILL)
            except (AssertionError, ProcessLookupError):
                pass
        for cleanup in self._cleanups:
            try:
                cleanup()
            except OSError:
                pass


_FD_WRAPPER = """
import os, socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
fd = os.dup(s.fileno())
os.set_inheritable(fd, True)
os.execv(sys.argv[3], sys.argv[3:] + ["--com1=fd:%d%s" % (fd, sys.argv[2])])
"""
