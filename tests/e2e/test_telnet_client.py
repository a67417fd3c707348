"""A caller on today's terminal: the real telnet client (inetutils) in a tmux pane of 80 x 25
with a UTF-8 locale calls the door, which runs in a pane of its own for the sysop. The pane's
terminal leaves the cursor where it was on a clear, sends DEL for Backspace and ESC [ A for
the cursor keys."""

import os
import re
import shutil
import time
import unittest

from kezlib import TempDirTest, board_entry, make_bbs, write_drop_file

LISTENING = re.compile(r"waiting for a caller on 127\.0\.0\.1:(\d+)")
TITLE = " " * 30 + "Kez Board List 1.0"
PAUSE = " " * 26 + "Press <ENTER> for Menu..."


@unittest.skipUnless(shutil.which("telnet"), "no telnet client (scripts/install-deps installs it)")
class TelnetClient(TempDirTest):
    def call(self):
        """The door for a caller on COM1 at 2400 bps, and the telnet client calling it; both
        terminals at the caller's menu."""
        self.bbs = make_bbs(self.tmp, sysop_level=100)
        write_drop_file(self.bbs, "GAP", name="Today Caller", level=20, minutes=30, port=1,
                        rate=2400)
        door = self.terminal()
        door.start(self.bbs, ["KEZBOARD.CFG"], options=["--com1=listen:127.0.0.1:0"])
        port = LISTENING.search("\n".join(door.wait_for(LISTENING))).group(1)
        caller = self.terminal(term="xterm-256color")
        caller.start_program(["telnet", "127.0.0.1", port], self.tmp,
                             env={"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        caller.wait_for("Command Me:")
        door.wait_for("Command Me:", row=10)
        return door, caller

    def test_menu_backspace_and_cursor_keys(self):
        door, caller = self.call()
        # The client's "Connected to" banner stands where the cursor was; the clear that
        # starts the menu homes the cursor, so the menu is drawn from row 1 over it.
        screen = caller.wait_for(TITLE, row=1)
        self.assertEqual(screen[9].rstrip(), " " * 31 + "Command Me:")
        self.assertNotIn("Escape character", "\n".join(screen))

        # Up-arrow at the menu is no command: the menu stays, and Add does not open.
        caller.keys("Up")
        time.sleep(0.5)
        self.assertNotIn("BBS name", "\n".join(caller.screen() + door.screen()))

        caller.keys("a")
        caller.wait_for("BBS name", row=3)
        # Backspace (the pane sends DEL) rubs out on both screens; the arrows do nothing.
        caller.text("Testx")
        caller.keys("BSpace")
        caller.text("Z")
        caller.keys("Left", "Right")
        for screen in (caller, door):
            screen.wait_for("     BBS name ........... TestZ ", row=3)
        caller.keys("Enter")
        for answer in ("555-123-4567", "Wildcat!", "14400", "y"):
            caller.text(answer, enter=True)
        caller.wait_for("Save this entry (y/N)? ")
        caller.keys("y")
        caller.wait_for(PAUSE)
        # DOS names have no case: the door created the list as kezboard.lst.
        names = [n for n in os.listdir(self.bbs.door_dir) if n.lower() == "kezboard.lst"]
        with open(os.path.join(self.bbs.door_dir, names[0]), "rb") as f:
            self.assertEqual(f.read(), board_entry("TestZ", "(555) 123-4567", "Wildcat!", "14400",
                                                   True).encode() + b"\r\n")
        caller.keys("Enter")
        caller.wait_for(TITLE, row=1)
        caller.keys("q")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
