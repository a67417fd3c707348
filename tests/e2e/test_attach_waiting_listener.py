"""A door on a listen: wire with the attach console: its socket is there while it waits for the
caller, the list shows it as waiting for a caller, a sysop attached then watches the caller
arrive, the socket takes the node's name once the drop file is read, and a signal during the
wait removes it."""

import os
import signal
import subprocess
import time

from kezlib import KEZBOARD, TIMEOUT, TempDirTest, make_bbs, write_drop_file
from remote_caller import Caller, start_door


class WaitingListener(TempDirTest):
    def setUp(self):
        super().setUp()
        self.sockets = os.path.join(self.tmp, "run")
        os.mkdir(self.sockets, 0o700)
        self.bbs = make_bbs(self.tmp, sysop_level=100)
        write_drop_file(self.bbs, "GAP", name="Ann Reader", port=1, rate=2400)

    def start(self):
        door = start_door(self.bbs, "listen:127.0.0.1:0", self.tmp,
                          options=["--console=attach:" + os.path.join(self.sockets, "node%N.sock")])
        self.addCleanup(lambda: door.process.poll() is None and door.process.kill())
        door.listen_address()
        return door

    def listing(self):
        out = subprocess.run([KEZBOARD, "attach", "--console-dir=" + self.sockets],
                             capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.splitlines()[1:]

    def wait_listing(self, pattern):
        deadline = time.monotonic() + TIMEOUT
        while True:
            rows = self.listing()
            if len(rows) == 1 and pattern in rows[0]:
                return rows[0]
            self.assertLess(time.monotonic(), deadline, rows)
            time.sleep(0.05)

    def test_listed_while_waiting_watched_as_the_caller_arrives_then_named_after_the_node(self):
        door = self.start()
        pid = door.process.pid
        early = os.path.join(self.sockets, "node%d.sock" % pid)
        row = self.listing()
        self.assertEqual(len(row), 1, row)
        self.assertEqual(row[0].split(), ["-", str(pid), "waiting", "for", "a", "caller", "0", "no", early])

        term = self.terminal()
        term.run([KEZBOARD, "attach", early], self.tmp)
        self.wait_listing(" yes ")
        caller = Caller.telnet_to(door.listen_address())
        self.addCleanup(caller.close)
        caller.expect(b"Command Me: ")
        term.wait_for("Command Me:")  # the attached sysop sees the caller's menu
        row = self.wait_listing("node1.sock")
        self.assertEqual(row.split()[:4], ["1", str(pid), "Ann", "Reader"])
        self.assertEqual(sorted(os.listdir(self.sockets)), ["node1.sock"])
        door.process.send_signal(signal.SIGHUP)
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(os.listdir(self.sockets), [])

    def test_a_signal_during_the_wait_removes_the_socket(self):
        for how, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 0)):
            with self.subTest(how.name):
                door = self.start()
                self.assertEqual(len(os.listdir(self.sockets)), 1)
                door.process.send_signal(how)
                self.assertEqual(door.wait_exit(), code)
                self.assertEqual(os.listdir(self.sockets), [])
