"""Shared harness for the end-to-end tests: the real kezboard binary on a temporary BBS.

A test makes a BBS, starts the door in a private tmux server (a real pseudo-terminal of
80 x 25) or headless, drives it with keys and looks at the screen, the files and the exit code.

    bbs = make_bbs(self.tmp, bbs_type="GAP", sysop_level=100)
    write_drop_file(bbs, "GAP", name="Ann Reader", level=20, minutes=45)
    with Terminal() as term:
        term.start(bbs, ["KEZBOARD.CFG"])
        term.wait_for("Command Me:")
        term.keys("q")
        self.assertEqual(term.wait_exit(), 0)

The API, all there is:
    KEZBOARD                    path of the door (env KEZBOARD, else <repo>/build/kezboard)
    TempDirTest                 unittest.TestCase with self.tmp, a fresh directory per test,
                                case_dir() for one case of a table, terminal() closed at the end
    board_entry(...)            one 76-character board list line (no line end)
    make_bbs(root, ...)         lays out a BBS under root; returns a Bbs
    write_drop_file(bbs, type, **fields)   the drop file(s) of a BBS type for one caller
    read_log(path)              the lines of a door log, each split into (node, pid, text)
    Terminal                    the door (or program) in tmux (TERM: env KEZ_TERM, else screen;
                                utf8=True for a UTF-8 locale in the pane): start, start_make, start_program,
                                start_command, run (any command), start_shell, door_command, keys,
                                text, screen, row, cells, attr_at, wait_for, wait_exit, exit_code,
                                bells, cursor, pane_pid, door_pid, command_pid, close
    run_headless(bbs, args, ...)  the door with --console=none; a CompletedProcess (bytes)
    as_nobody(), open_to_nobody(dir)   run the door as nobody (root ignores read-only files)
    DROP_FILES                  BBS type -> the drop file's name

Layout of a BBS made by make_bbs (drive C: is the BBS's root directory):
    root/BBS/SYSDAT1.DAT, root/BBS/DISPLAY/, root/BBS/<drop files>
    root/DOORS/KEZBOARD/KEZBOARD.CFG and KEZBOARD.LST   (the door runs in this directory)
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.environ.get("KEZ_SOURCE") or os.path.dirname(os.path.dirname(_HERE))
KEZBOARD = os.environ.get("KEZBOARD") or os.path.join(REPO, "build", "kezboard")

CRLF = b"\r\n"
# Every wait polls; this is the default limit for one wait.
TIMEOUT = 10.0


def _lines(lines, line_end=CRLF):
    """Text lines as DOS writes them: CP437 bytes, each line ended by CR LF (or by line_end,
    b"\n" for a file saved on Linux)."""
    out = b""
    for line in lines:
        out += (line.encode("cp437") if isinstance(line, str) else line) + line_end
    return out


def board_entry(name, phone="(555) 555-0100", software="Wildcat!", baud="14400", h24=True):
    """One BoardEntry line as the door writes it: 76 characters, without CR LF."""
    line = "%-32s%-14s  %-14s %-10s  %s" % (name, phone, software, baud, "Y" if h24 else "N")
    assert len(line) == 76, line
    return line


class Bbs:
    """Paths of a temporary BBS."""

    def __init__(self, root):
        self.root = root                                     # mapped to drive C:
        self.bbs_dir = os.path.join(root, "BBS")             # C:\BBS: sysdat1.dat, drop files
        self.display_dir = os.path.join(self.bbs_dir, "DISPLAY")
        self.door_dir = os.path.join(root, "DOORS", "KEZBOARD")  # the door's current directory
        self.config = os.path.join(self.door_dir, "KEZBOARD.CFG")
        self.board_list = os.path.join(self.door_dir, "KEZBOARD.LST")

    @property
    def drive_option(self):
        return "--drive=C:" + self.root


def make_bbs(root, bbs_type="GAP", sysop_level=100, sysdat_size=256, config=None,
             locked_baud="0", bbs_dir_line="C:\\BBS", boards=None, display=True, line_end=CRLF):
    """Lays out a BBS under root and returns its Bbs.

    config: the configuration file's lines (default: bbs_type, bbs_dir_line, two lines,
    locked_baud); None for sysop_level writes no sysdat1.dat; boards: list lines (strings
    or bytes) for KEZBOARD.LST, None for no list file; line_end: of the configuration's lines."""
    bbs = Bbs(root)
    os.makedirs(bbs.bbs_dir, exist_ok=True)
    os.makedirs(bbs.door_dir, exist_ok=True)
    if display:
        os.makedirs(bbs.display_dir, exist_ok=True)
    if config is None:
        config = [bbs_type, bbs_dir_line, "Test Board BBS", "Sysop Test", locked_baud]
    with open(bbs.config, "wb") as f:
        f.write(_lines(config, line_end))
    if sysop_level is not None:
        record = bytearray(max(sysdat_size, 113))
        record[111:113] = struct.pack("<h", sysop_level)
        with open(os.path.join(bbs.bbs_dir, "SYSDAT1.DAT"), "wb") as f:
            f.write(bytes(record[:sysdat_size]))
    if boards is not None:
        with open(bbs.board_list, "wb") as f:
            f.write(_lines(boards))
    return bbs


# The file names the seven BBS types write (in upper case, as a BBS on Linux may).
DROP_FILES = {
    "GAP": "DOOR.SYS", "RBBS": "DORINFO1.DEF", "WC": "CALLINFO.BBS",
    "SF": "SFDOORS.DAT", "PCB": "PCBOARD.SYS", "TRITEL": "TRITEL.SYS",
    "DOOR32": "DOOR32.SYS",
}


def write_drop_file(bbs, bbs_type, name="Ann Reader", level=20, minutes=45, port=0,
                    rate=0, ansi=True, city="Port Alder, OR", phone="555-010-2233",
                    override=None, line_end=CRLF, node=1, handle=0, comm_type=None, directory=None):
    """Writes the drop file of bbs_type (PCB: PCBOARD.SYS and USERS) into the BBS directory
    (or directory) for one caller; returns the path of the drop file.

    The port and rate give a local caller by default (port 0, rate 0). override maps a line
    number (1-based) to the text to put there instead, to damage a text drop file; line_end
    ends the lines of a text drop file. node: the node DOOR.SYS (line 4) and DOOR32.SYS give.
    DOOR32.SYS: comm_type (default 0 for port 0, else 2, telnet) and the handle."""
    first, _, last = name.partition(" ")
    if bbs_type == "GAP":
        lines = ["COM%d:" % port, str(rate), "8", str(node), "19200", "Y", "Y", "Y", "Y",
                 name, city, phone, phone, "PASSWORD", str(level), "12", "12/01/26",
                 str(minutes * 60), str(minutes), "GR" if ansi else "NG", "25", "Y", "", "",
                 "12/31/99", "1", "Y", "0", "0", "0", "0", "0"]
    elif bbs_type == "RBBS":
        lines = ["TEST BOARD BBS", "SYSOP", "TEST", "COM%d" % port,
                 "%d BAUD,N,8,1" % rate, "0", first.upper(), last.upper(), city,
                 "1" if ansi else "0", str(level), str(minutes)]
    elif bbs_type == "WC":
        codes = {0: 5, 300: 1, 1200: 2, 2400: 0, 9600: 3, 19200: 4, 38400: 6}
        lines = [name, str(codes[rate]), city, str(level), str(minutes),
                 "COLOR" if ansi else "MONO"] + ["0"] * 10 + [phone] + ["0"] * 11 + \
                ["COM%d" % port]
    elif bbs_type == "SF":
        lines = ["1", name, "PASSWORD", first, str(rate), str(port), str(minutes),
                 "12:00", "C:\\SF", "TRUE" if ansi else "FALSE", str(level), "0"]
    elif bbs_type == "TRITEL":
        lines = ["1", name, "PASSWORD", str(level), "0", "Y" if ansi else "N", str(minutes),
                 "0", "0", "0", "0", str(port), str(rate)]
    elif bbs_type == "DOOR32":
        if comm_type is None:
            comm_type = 0 if port == 0 else 2
        lines = [str(comm_type), str(handle), str(rate), "Test Board BBS", "1", name,
                 first, str(level), str(minutes), "1" if ansi else "0", str(node)]
    elif bbs_type == "PCB":
        return _write_pcboard(bbs, name, level, minutes, port, rate, ansi, city, phone)
    else:
        raise ValueError(bbs_type)
    for number, text in (override or {}).items():
        lines[number - 1] = text
    path = os.path.join(directory or bbs.bbs_dir, DROP_FILES[bbs_type])
    with open(path, "wb") as f:
        f.write(_lines(lines, line_end))
    return path


# A line of the door's log: date, time, node, process id, then the event.
LOG_LINE = re.compile(r"^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}) node (\d+) pid (\d+): (.*)$")


def read_log(path):
    """The lines of a door log as (node, pid, text); fails on a line that is not whole."""
    entries = []
    with open(path, "rb") as f:
        data = f.read().decode("utf-8")
    assert data == "" or data.endswith("\n"), "the log ends inside a line: %r" % data[-200:]
    for line in data.splitlines():
        m = LOG_LINE.match(line)
        assert m, "not a log line: %r" % line
        entries.append((int(m.group(2)), int(m.group(3)), m.group(4)))
    return entries


def _write_pcboard(bbs, name, level, minutes, port, rate, ansi, city, phone, record=1):
    sys_rec = bytearray(b" " * 128)
    sys_rec[11:12] = b"Y" if ansi else b"N"
    sys_rec[18:23] = (b"%-5d" % rate) if rate else b"LOCAL"
    sys_rec[23:25] = struct.pack("<h", record)
    sys_rec[84:109] = name.encode("cp437").ljust(25)[:25]
    sys_rec[109:111] = struct.pack("<h", minutes)
    sys_rec[125:126] = b"%d" % port
    user = bytearray(b" " * 400)
    user[0:25] = name.upper().encode("cp437").ljust(25)[:25]
    user[25:49] = city.encode("cp437").ljust(24)[:24]
    user[61:74] = phone.encode("cp437").ljust(13)[:13]
    user[107] = level & 0xFF
    path = os.path.join(bbs.bbs_dir, "PCBOARD.SYS")
    with open(path, "wb") as f:
        f.write(bytes(sys_rec))
    with open(os.path.join(bbs.bbs_dir, "USERS"), "wb") as f:
        f.write(bytes(user) * record)
    return path


def as_nobody():
    """The argv prefix that runs a command as user nobody when the tests run as root (root
    may open a read-only file for writing, a DOS program may not); empty otherwise."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def open_to_nobody(path):
    """Makes the directory tree of a temporary BBS reachable and writable for nobody."""
    for dirpath, dirnames, filenames in os.walk(path):
        os.chmod(dirpath, 0o777)
        for name in filenames:
            full = os.path.join(dirpath, name)
            if os.access(full, os.W_OK) and os.stat(full).st_mode & 0o200:
                os.chmod(full, 0o666)
    parent = path
    while parent not in ("/", ""):
        parent = os.path.dirname(parent)
        mode = os.stat(parent).st_mode
        if not mode & 0o001:
            os.chmod(parent, mode | 0o711)


def _door_argv(bbs, args, options, program=None):
    return [program or KEZBOARD, bbs.drive_option] + list(options) + list(args)


def run_headless(bbs, args, options=(), prefix=(), timeout=TIMEOUT, stdin=b""):
    """Runs the door with --console=none in the BBS's door directory; returns the
    CompletedProcess (stdout and stderr as bytes). For messages that need no keys."""
    argv = list(prefix) + _door_argv(bbs, args, ["--console=none"] + list(options))
    return subprocess.run(argv, cwd=bbs.door_dir, input=stdin, capture_output=True,
                          timeout=timeout)


# PC colour number of each ANSI colour number (ANSI 1 is red, PC 1 is blue).
_ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
_SGR = re.compile(r"\x1b\[([0-9;:]*|\])m")


def _parse_cells(text, width=80, height=25):
    """Turns capture-pane -e -N output into rows of (character, PC attribute byte). tmux
    writes only the changes of colour, so the colour carries on from one row to the next."""
    rows = []
    fg, bg, bold, blink = 7, 0, False, False
    for line in text.split("\n")[:height]:
        cells = []
        pos = 0
        for m in _SGR.finditer(line + "\x1b[]m"):
            for ch in line[pos:m.start()]:
                cells.append((ch, (bg << 4) | (fg + (8 if bold and fg < 8 else 0))
                              | (0x80 if blink else 0)))
            pos = m.end()
            if m.group(1) == "]":
                break
            params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] or [0]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg, bg, bold, blink = 7, 0, False, False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif p == 5:
                    blink = True
                elif p == 25:
                    blink = False
                elif 30 <= p <= 37:
                    fg = _ANSI_TO_PC[p - 30]
                elif p == 39:
                    fg = 7
                elif 40 <= p <= 47:
                    bg = _ANSI_TO_PC[p - 40]
                elif p == 49:
                    bg = 0
                elif 90 <= p <= 97:
                    fg = _ANSI_TO_PC[p - 90] + 8
                elif 100 <= p <= 107:
                    bg = _ANSI_TO_PC[p - 100]
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    n = params[i + 2]
                    colour = _ANSI_TO_PC[n] if n < 8 else (_ANSI_TO_PC[n - 8] + 8 if n < 16 else 7)
                    if p == 38:
                        fg = colour
                    else:
                        bg = colour & 7
                    i += 2
                i += 1
        cells += [(" ", 0x07)] * (width - len(cells))
        rows.append(cells[:width])
    while len(rows) < height:
        rows.append([(" ", 0x07)] * width)
    return rows


def children(pid):
    """The process ids of pid's children (none once pid is gone)."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
        except FileNotFoundError:
            pass
    return found


_SERVER_COUNT = [0]


class Terminal:
    """The door (or a shell) in a private tmux server of its own, 80 x 25, no status bar.

    Rows and columns are counted from 1, as on the PC's screen."""

    def __init__(self, width=80, height=25, term=None, utf8=False):
        _SERVER_COUNT[0] += 1
        # utf8: the pane's programs run in a UTF-8 locale and tmux takes their output as UTF-8.
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8") if utf8 else None
        self.server = "kez-%d-%d-%d" % (os.getpid(), _SERVER_COUNT[0], int(time.time() * 1000) % 100000)
        # TERM inside the pane: env KEZ_TERM (e.g. xterm-256color), else screen.
        self.width, self.height = width, height
        self.term = term or os.environ.get("KEZ_TERM") or "screen"
        self.scratch = tempfile.mkdtemp(prefix="kez-tmux-")
        self.rc_file = os.path.join(self.scratch, "rc")
        self.bell_file = os.path.join(self.scratch, "bells")
        self.started = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.server, "-f", self.conf] + list(args),
                              capture_output=True, text=True, encoding="utf-8", errors="replace",
                              check=check, env=self.env)

    @property
    def conf(self):
        path = os.path.join(self.scratch, "tmux.conf")
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write("set -g status off\nset -g default-terminal %s\n"
                        "set -g escape-time 0\nset -g history-limit 100\n" % self.term)
                # Every bell the program sounds is counted in a file (see bells).
                f.write("set -g monitor-bell on\nset -g bell-action any\n"
                        "set-hook -g alert-bell 'run-shell \"echo bell >> %s\"'\n"
                        % self.bell_file)
        return path

    def _new_session(self, command, cwd):
        self._tmux("new-session", "-d", "-s", "kez", "-x", str(self.width),
                   "-y", str(self.height), "-c", cwd, command)
        self.started = True

    def start(self, bbs, args, options=(), prefix=(), env=None, program=None):
        """Starts the door (or another build of it, program) in the BBS's door directory with
        the given door arguments and host options; its exit code goes to a file (wait_exit),
        and the pane then stays open so the screen it left can still be read."""
        self.run(list(prefix) + _door_argv(bbs, args, options, program), bbs.door_dir, env)

    def start_make(self, bbs, number, ansi):
        """Starts the door with the sysop's menu at the local keyboard ("local") and answers
        Make's two questions: bulletin number and ANSI colour. Make then runs."""
        self.start(bbs, ["KEZBOARD.CFG", "local"])
        self.wait_for("Please enter your name: ")
        self.text("Pat Sysop", enter=True)
        self.wait_for("Command Me: ")
        self.keys("m")
        self.wait_for("What bulletin number (1..99) ? ")
        self.text(str(number), enter=True)
        self.wait_for("Use ANSI color (y/N) ? ")
        self.keys("y" if ansi else "n")

    def run(self, argv, cwd, env=None):
        """Starts any command in the pane (the attach client, say) as start starts the door."""
        envs = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in (env or {}).items())
        command = "cd %s && %s %s; echo $? > %s; exec sleep 100000" % (
            shlex.quote(cwd), ("env " + envs) if envs else "",
            " ".join(shlex.quote(a) for a in argv), shlex.quote(self.rc_file))
        self._new_session(command, cwd)

    def start_program(self, argv, cwd, env=None):
        """Starts another program in the pane (a telnet client calling the door, say) with
        extra environment variables; the pane stays open after it ends."""
        self.run(argv, cwd, env)

    def start_command(self, cwd, argv, redirect, pid_path):
        """Starts argv in cwd with redirect (shell redirections) applied to it; its process id
        goes to pid_path and its exit code to the file wait_exit reads."""
        command = "cd %s && sh -c 'echo $$ > %s; exec \"$@\"' sh %s%s; echo $? > %s; exec sleep 100000" % (
            shlex.quote(cwd), shlex.quote(pid_path), " ".join(shlex.quote(a) for a in argv), redirect,
            shlex.quote(self.rc_file))
        self._new_session(command, cwd)

    def start_shell(self, cwd, prompt="kez$ "):
        """Starts an interactive POSIX shell with a known prompt (for running the door from a
        shell and checking the terminal it hands back)."""
        self._new_session("env PS1=%s ENV= sh -i" % shlex.quote(prompt), cwd)
        self.prompt = prompt
        self.wait_for(prompt)

    def door_command(self, bbs, args, options=()):
        """The shell command line that runs the door and records its exit code."""
        argv = _door_argv(bbs, args, options)
        return "cd %s && %s; echo $? > %s" % (
            shlex.quote(bbs.door_dir), " ".join(shlex.quote(a) for a in argv),
            shlex.quote(self.rc_file))

    def keys(self, *names):
        """Sends keys by tmux name: "Enter", "F6", "Home", "C-c", "M-d", "Escape", or single
        characters."""
        for name in names:
            self._tmux("send-keys", "-t", "kez", name)
            time.sleep(0.02)

    def text(self, text, enter=False):
        """Types text literally (then Enter when asked)."""
        if text:
            self._tmux("send-keys", "-t", "kez", "-l", text)
        if enter:
            time.sleep(0.02)
            self._tmux("send-keys", "-t", "kez", "Enter")
        time.sleep(0.02)

    def screen(self, colors=False):
        """The screen as a list of `height` strings, each padded to `width` (colors: the raw
        capture-pane -e -N text instead, trailing blanks kept)."""
        args = ["capture-pane", "-p", "-t", "kez"] + (["-e", "-N"] if colors else [])
        out = self._tmux(*args).stdout
        if colors:
            return out
        rows = out.split("\n")[:self.height]
        rows += [""] * (self.height - len(rows))
        return [r.ljust(self.width) for r in rows]

    def row(self, number):
        """Row `number` (1-based) of the screen, padded to the width."""
        return self.screen()[number - 1]

    def cells(self):
        """The screen as rows of (character, PC attribute byte) taken from its colours."""
        return _parse_cells(self.screen(colors=True), self.width, self.height)

    def attr_at(self, row, column):
        """The PC attribute byte (bits 0-3 foreground, 4-6 background) of one cell."""
        return self.cells()[row - 1][column - 1][1]

    def wait_for(self, pattern, timeout=TIMEOUT, row=None):
        """Polls the screen until pattern (a string, or a compiled regular expression) appears,
        anywhere or in one row; returns the screen. Fails with the screen on timeout."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            hay = screen[row - 1] if row else "\n".join(screen)
            found = pattern.search(hay) if hasattr(pattern, "search") else pattern in hay
            if found:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("%r not on screen after %.0f s:\n%s" % (
                    getattr(pattern, "pattern", pattern), timeout, "\n".join(screen)))
            time.sleep(0.05)

    def wait_exit(self, timeout=TIMEOUT, poll=0.05):
        """Waits for the door to end (looking every poll seconds); returns its exit code."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(self.rc_file) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            except FileNotFoundError:
                pass
            time.sleep(poll)
        raise AssertionError("the door did not end within %.0f s:\n%s" % (
            timeout, "\n".join(self.screen())))

    def exit_code(self):
        """The exit code when the door has ended, else None (no waiting)."""
        try:
            with open(self.rc_file) as f:
                content = f.read().strip()
            return int(content) if content else None
        except FileNotFoundError:
            return None

    def bells(self, at_least=0, timeout=2.0):
        """How many times tmux heard the bell (BELs written together may count once); with
        at_least, waits up to timeout for that many, as tmux reports them a moment later."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(self.bell_file) as f:
                    count = len(f.read().split())
            except FileNotFoundError:
                count = 0
            if count >= at_least or time.monotonic() > deadline:
                return count
            time.sleep(0.05)

    def cursor(self):
        """(column, row, visible) of the terminal's cursor, 1-based."""
        out = self._tmux("display-message", "-p", "-t", "kez",
                         "#{cursor_x} #{cursor_y} #{cursor_flag}").stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1, out[2] == "1"

    def pane_pid(self):
        """The process id of the pane's first process (the shell that runs the door)."""
        return int(self._tmux("display-message", "-p", "-t", "kez", "#{pane_pid}").stdout)

    def door_pid(self, timeout=TIMEOUT):
        """The process id of the door that start() runs (the child of the pane's shell)."""
        shell = self.pane_pid()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
                    children = f.read().split()
            except OSError:
                children = []
            if children:
                return int(children[0])
            time.sleep(0.02)
        raise AssertionError("no door under the pane's shell")

    def command_pid(self, word, timeout=TIMEOUT):
        """The process id of the program under the pane that has `word` among its arguments
        (the attach client: "attach"), once it runs."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pane = self.pane_pid()
            for pid in [pane] + children(pane):
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        if word.encode() in f.read().split(b"\0")[1:]:
                            return pid
                except FileNotFoundError:
                    pass
            time.sleep(0.02)
        raise AssertionError("no process with %r under the pane" % word)

    def close(self):
        """Kills the tmux server and removes the scratch files."""
        if self.started:
            self._tmux("kill-server", check=False)
            self.started = False
        shutil.rmtree(self.scratch, ignore_errors=True)


class TempDirTest(unittest.TestCase):
    """A test case with a fresh temporary directory in self.tmp, removed afterwards."""

    def setUp(self):
        if not os.path.exists(KEZBOARD):
            self.fail("no door binary at " + KEZBOARD + " (build it first)")
        self.tmp = tempfile.mkdtemp(prefix="kez-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def case_dir(self):
        """A fresh subdirectory of self.tmp, for one case of a table."""
        self._cases = getattr(self, "_cases", 0) + 1
        path = os.path.join(self.tmp, "case%d" % self._cases)
        os.makedirs(path)
        return path

    def terminal(self, **kwargs):
        """A Terminal closed when the test ends."""
        term = Terminal(**kwargs)
        self.addCleanup(term.close)
        return term
