"""The caller's idle time in real time, end to end: a telnet caller who sends his XOFF at the
menu and then nothing is put off three minutes after that byte, once, although the prompt
runs out while his XOFF holds the door's message (the prompt and the held line read one
clock). The case takes three minutes: it has this file to itself, so that ctest runs it beside
the others."""

import time
import unittest

from kezlib import TempDirTest, make_bbs, write_drop_file
from remote_caller import Caller, start_door

EXPIRY_PAUSE_S = 1.0  # the door's pause after the expiry message, before it ends


class Inactivity(TempDirTest):
    def test_xoff_then_silence_ends_three_minutes_after_the_last_byte(self):
        bbs = make_bbs(self.tmp, sysop_level=100)
        write_drop_file(bbs, "GAP", name="Quiet Caller", level=20, minutes=30, port=1,
                        rate=2400)
        door = start_door(bbs, "listen:127.0.0.1:0", self.tmp)
        self.addCleanup(door.kill)
        caller = Caller.telnet_to(door.listen_address())
        self.addCleanup(caller.close)
        caller.expect(b"Command Me: ")
        time.sleep(5.0)  # the prompt's wait under way before the byte
        caller.send(b"\x13")
        last_byte = time.monotonic()
        code = door.wait_exit(timeout=240)
        idle = time.monotonic() - last_byte - EXPIRY_PAUSE_S
        self.assertEqual(code, 0)
        self.assertGreaterEqual(idle, 178.0)
        self.assertLessEqual(idle, 182.0)
        self.assertIn(b"end, exit code 0: inactivity", door.stderr())
        caller.pump(0.5)
        self.assertNotIn(b"Keyboard input time has expired!", caller.data)  # his XOFF held it


if __name__ == "__main__":
    unittest.main()
