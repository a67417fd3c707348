"""A telnet caller's keys end to end: the bytes of cursor and function keys spaced out as a slow
or jittery link spaces them, and the controls a terminal acts on typed into line input. The
door stores and echoes neither the keys nor those controls."""

import os
import time
import unittest

from kezlib import TempDirTest, make_bbs, write_drop_file
from remote_caller import CRLF, Caller, sgr, start_door

PRESS_ENTER = b"Press <ENTER> for Menu..."
# What ends every line of input in the caller's echo: the door's grey and its line end.
LINE_END = sgr(7) + CRLF

# The Add form's questions by their dot leaders, with an answer each.
FIELDS = ((b"........... ", b"Keys Board"), (b"....... ", b"5551234567"),
          (b"....... ", b"Soft"), (b".. ", b"2400"), (b".. ", b"y"))


class KeysTest(TempDirTest):
    def call(self, level=20):
        bbs = make_bbs(self.case_dir(), sysop_level=100)
        write_drop_file(bbs, "GAP", name="Key Caller", level=level, minutes=30, port=1,
                        rate=2400)
        door = start_door(bbs, "listen:127.0.0.1:0", self.tmp)
        self.addCleanup(door.kill)
        caller = Caller.telnet_to(door.listen_address())
        self.addCleanup(caller.close)
        caller.expect(b"Command Me: ")
        return bbs, door, caller

    def answer(self, caller, leader, keys):
        """Waits for a question, sends keys (a list of byte strings and pauses in seconds),
        Enter, and returns what the door echoed of the answer."""
        caller.expect(leader)
        caller.expect(sgr(14))  # the answer's yellow
        for key in keys:
            if isinstance(key, float):
                time.sleep(key)
            else:
                caller.send(key)
        caller.send(b"\r")
        return bytes(caller.expect(LINE_END)[:-len(LINE_END)])

    def saved_entry(self, bbs):
        names = [n for n in os.listdir(bbs.door_dir) if n.lower() == "kezboard.lst"]
        with open(os.path.join(bbs.door_dir, names[0]), "rb") as f:
            return f.read()

    def test_keys_split_on_a_slow_link_are_neither_stored_nor_echoed(self):
        keys = (b"\x1b[A", b"\x1b[15~", b"\x1bOD", b"\x1b[1;5C")
        splits = (0.0, 0.045, 0.1, 0.2)  # seconds between the ESC and the rest
        typed, letters = [], b""
        for i, (split, key) in enumerate((s, k) for s in splits for k in keys):
            letter = bytes([ord("a") + i])
            letters += letter
            typed += [letter, key[:1], split, key[1:]]
        letters += b"z"
        typed.append(b"z")
        bbs, door, caller = self.call()
        caller.send(b"a")
        echoed = self.answer(caller, FIELDS[0][0], typed)
        self.assertEqual(echoed, letters)
        for leader, answer in FIELDS[1:]:
            self.answer(caller, leader, [answer])
        caller.expect(b"Save this entry (y/N)? ")
        caller.send(b"y")
        caller.expect(PRESS_ENTER)
        self.assertEqual(self.saved_entry(bbs)[:32], letters.ljust(32))
        caller.send(b"\r")
        caller.expect(b"Command Me: ")
        caller.send(b"q")
        self.assertEqual(door.wait_exit(), 0)

    def test_controls_typed_into_line_input_are_not_echoed(self):
        # Esc on its own (its gap waited out), then TAB, FF and BEL, in every field the caller
        # types a line into; the echo is the answer alone.
        controls = [b"\x1b", 0.5, b"\t\x0c\x07"]
        bbs, door, caller = self.call(level=100)  # the sysop's menu, with Make
        caller.send(b"a")
        for leader, answer in FIELDS:
            with self.subTest(field=leader):
                echoed = self.answer(caller, leader, [answer[:1]] + controls + [answer[1:]])
                self.assertEqual(echoed, answer)
        caller.expect(b"Save this entry (y/N)? ")
        caller.send(b"y")
        caller.expect(PRESS_ENTER)
        self.assertEqual(self.saved_entry(bbs)[:32], b"Keys Board".ljust(32))  # stored without them
        with self.subTest(field="Press <ENTER>"):
            caller.send(b"\t\x0c\x07\r")
            self.assertEqual(bytes(caller.expect(LINE_END)), LINE_END)
        caller.expect(b"Command Me: ")
        caller.send(b"m")
        with self.subTest(field="bulletin number"):
            echoed = self.answer(caller, b"What bulletin number (1..99) ? ", [b"7"] + controls)
            self.assertEqual(echoed, b"7")
        caller.expect(b"Use ANSI color (y/N) ? ")
        caller.send(b"n")
        caller.expect(PRESS_ENTER)
        caller.send(b"\r")
        caller.expect(b"Command Me: ")
        caller.send(b"q")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
