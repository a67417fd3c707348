"""SIGTERM and SIGHUP while the door is still opening its wire (waiting for a listen: caller,
for a connect: that the far end does not answer, for the caller's terminal to answer the
charset=auto probe): the wait ends, the door ends as at any other wait, with its exit code and
one end line in the log."""

import os
import signal
import socket
import time

from kezlib import TIMEOUT, TempDirTest, make_bbs, read_log, write_drop_file
from remote_caller import Caller, start_door


def silent_listener():
    """A loopback listener whose queue is full: a further connect is not answered."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(0)
    waiting = []
    for _ in range(4):
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(server.getsockname())
        waiting.append(c)
    time.sleep(0.1)
    return server, waiting


class SignalsWhileTheWireOpens(TempDirTest):
    def start(self, wire):
        bbs = make_bbs(self.case_dir())
        write_drop_file(bbs, "GAP", port=1, rate=2400)
        log = os.path.join(bbs.door_dir, "door.log")
        door = start_door(bbs, wire, self.tmp, options=["--log=" + log])
        self.addCleanup(lambda: door.process.poll() is None and door.process.kill())
        return door, log

    def accept(self):
        door, log = self.start("listen:127.0.0.1:0")
        door.listen_address()
        return door, log, None

    def connect(self):
        server, waiting = silent_listener()
        self.addCleanup(server.close)
        for c in waiting:
            self.addCleanup(c.close)
        door, log = self.start("connect:127.0.0.1:%d" % server.getsockname()[1])
        time.sleep(0.3)  # in its connect by now (it ends the same way if it is not yet)
        return door, log, None

    def charset_probe(self):
        door, log = self.start("listen:127.0.0.1:0,charset=auto")
        caller = Caller.telnet_to(door.listen_address(), answer=False)
        self.addCleanup(caller.close)
        caller.expect(b"\x1b[6n")  # asked, and never answered
        return door, log, caller

    def test_the_waits_end_on_the_signal_with_its_exit_code_and_end_line(self):
        for wait in (self.accept, self.connect, self.charset_probe):
            for how, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 0)):
                with self.subTest(wait=wait.__name__, signal=how.name):
                    door, log, caller = wait()
                    started = time.monotonic()
                    door.process.send_signal(how)
                    self.assertEqual(door.wait_exit(), code, door.stderr())
                    # At once, not when the probe's two seconds are over.
                    self.assertLess(time.monotonic() - started, 1.5)
                    ends = [text for _, _, text in read_log(log) if text.startswith("end")]
                    self.assertEqual(ends, ["end, exit code %d: %s" % (code, how.name)])
                    if caller:
                        caller.wait_closed()
