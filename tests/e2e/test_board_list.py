"""The board list as a caller of a local session uses it: Add with the form, List with paging,
Make with both bulletins, checked on screen and byte for byte on disk."""

import os
import unittest

from kezlib import TempDirTest, board_entry, make_bbs

HEADING = "BBS Name                        Phone Number    BBS Type       Max Baud   24hr"
RULE = "-" * 78
PROMPT = "<S>top, <N>onstop, <ENTER> to continue"
PAUSE = " " * 26 + "Press <ENTER> for Menu..."

BOARDS = [board_entry("Test Board %02d" % n, "(555) 555-%04d" % (100 + n),
                      ["Wildcat!", "PCBoard", "RBBS-PC"][n % 3], ["2400", "9600", "14400"][n % 3],
                      n % 2 == 0) for n in range(1, 31)]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def find_file(directory, name):
    """The path of name in directory, found without regard to case (as DOS names are)."""
    for entry in os.listdir(directory):
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


class BoardList(TempDirTest):
    def logon(self, boards=None, arg2="LOCAL", sysop_level=100):
        self.bbs = make_bbs(self.tmp, boards=boards, sysop_level=sysop_level)
        term = self.terminal()
        term.start(self.bbs, ["KEZBOARD.CFG", arg2])
        term.wait_for("Please enter your name: ")
        term.text("Pat Caller", enter=True)
        term.wait_for("Command Me: ")
        return term

    def quit(self, term):
        term.wait_for("Command Me: ")
        term.keys("q")
        self.assertEqual(term.wait_exit(), 0)

    def test_add_shows_the_form_and_appends_one_entry(self):
        term = self.logon(boards=BOARDS[:2])
        before = read(self.bbs.board_list)
        term.keys("a")
        screen = term.wait_for("BBS name")
        self.assertEqual(screen[1].rstrip(), " " * 26 + " ".join("\u2193" * 16))
        self.assertEqual(screen[2].rstrip(), "     BBS name ...........")
        for answer, prompt in (("Tidewater Test Board", "Phone number"),
                               ("555.123.4567", "BBS Software"),
                               ("Searchlight", "Maximum baud rate"),
                               ("28800", "24 hour operation"),
                               ("yes", "Save this entry (y/N)? ")):
            term.text(answer, enter=True)
            term.wait_for(prompt)
        screen = term.screen()
        self.assertEqual(screen[4].rstrip(), " " * 26 + "###-###-####")
        self.assertEqual(screen[5].rstrip(), "     Phone number ....... 555.123.4567")
        self.assertEqual(screen[7].rstrip(), " " * 26 + " ".join("\u2193" * 7))
        self.assertEqual(screen[8].rstrip(), "     BBS Software ....... Searchlight")
        self.assertEqual(screen[11].rstrip(), "     Maximum baud rate .. 28800")
        self.assertEqual(screen[14].rstrip(), "     24 hour operation .. yes")
        term.keys("Y")
        screen = term.wait_for("Finished!")
        self.assertIn("     Save this entry (y/N)? Yes", screen[16])
        self.assertEqual(screen[18].rstrip(), " " * 26 + "Saving entry ... Finished!")
        term.wait_for(PAUSE)
        expected = before + board_entry("Tidewater Test Board", "(555) 123-4567",
                                        "Searchlight", "28800", True).encode() + b"\r\n"
        self.assertEqual(read(self.bbs.board_list), expected)

        # A second entry, not confirmed: the file stays as it is.
        term.keys("Enter")
        term.wait_for("Command Me: ")
        term.keys("A")
        term.wait_for("BBS name")
        for answer in ("Not Kept", "5551234567", "X", "1200", "n"):
            term.text(answer, enter=True)
        term.wait_for("Save this entry (y/N)? ")
        term.keys("n")
        term.wait_for("Save this entry (y/N)? No")
        term.wait_for(PAUSE)
        self.assertEqual(read(self.bbs.board_list), expected)
        term.keys("Enter")
        self.quit(term)

    def test_first_add_creates_the_list(self):
        term = self.logon(boards=None)
        self.assertFalse(os.path.exists(self.bbs.board_list))
        term.keys("a")
        term.wait_for("BBS name")
        for answer in ("A" * 40, "(555) 987-6543 ext 12", "Wildcat! 5 Gold Edition", "115200 baud", ""):
            term.text(answer, enter=True)
        term.wait_for("Save this entry (y/N)? ")
        term.keys("y")
        term.wait_for("Finished!")
        path = find_file(self.bbs.door_dir, "kezboard.lst")
        self.assertIsNotNone(path)
        # Name cut to 31, phone cut to 14 before its digits are taken, software to 14,
        # baud to 10, an empty 24-hour answer is N.
        self.assertEqual(read(path), board_entry("A" * 31, "(555) 987-6543", "Wildcat! 5 Gol",
                                                 "115200 bau", False).encode() + b"\r\n")

    def test_list_pauses_after_24_lines_and_goes_on_after_enter(self):
        term = self.logon(boards=BOARDS)
        term.keys("l")
        screen = term.wait_for(PROMPT)
        text = "\n".join(screen)
        self.assertIn(BOARDS[23], text)          # the 24th line, then the prompt
        self.assertNotIn(BOARDS[24], text)
        self.assertIn(PROMPT, screen[22])        # at the foot of the caller's window
        self.assertEqual(screen[21].rstrip(), BOARDS[23])
        term.keys("x")                           # any other key does nothing
        term.keys("Enter")
        screen = term.wait_for(PAUSE)
        text = "\n".join(screen)
        self.assertNotIn(PROMPT, text)           # erased after Enter
        for line in BOARDS[24:]:
            self.assertIn(line, text)
        self.assertEqual(screen[24][51:58], "(LOCAL)")   # status area untouched by scrolling
        term.keys("Enter")
        self.quit(term)

    def test_list_stop_leaves_the_prompt_and_ends_the_listing(self):
        term = self.logon(boards=BOARDS)
        term.keys("L")
        term.wait_for(PROMPT)
        term.keys("s")
        screen = term.wait_for(PAUSE)
        text = "\n".join(screen)
        self.assertIn(PROMPT, text)              # the prompt stays after S
        self.assertNotIn(BOARDS[24], text)       # and the listing stopped there
        term.keys("Enter")
        self.quit(term)

    def test_list_heading_for_a_short_list(self):
        term = self.logon(boards=BOARDS[:3])
        term.keys("l")
        screen = term.wait_for(PAUSE)
        rows = [row.rstrip() for row in screen[:9]]
        self.assertEqual(rows, ["Try These Other Fine Bulletin Boards:", "", HEADING, RULE]
                         + BOARDS[:3] + ["", PAUSE])
        term.keys("Enter")
        self.quit(term)

    def test_make_writes_both_bulletins(self):
        long_line = "Overlong Hand Edited Entry".ljust(76, ".") + "EXTRA"   # 81 characters
        boards = BOARDS[:19] + [long_line]
        term = self.logon(boards=boards, sysop_level=0)
        term.keys("m")
        term.wait_for("What bulletin number (1..99) ? ")
        term.text("7", enter=True)
        term.wait_for("Use ANSI color (y/N) ? ")
        term.keys("y")
        screen = term.wait_for(PAUSE)
        rows = [row.rstrip() for row in screen[:11]]
        self.assertEqual(rows, [
            "",
            "     What bulletin number (1..99) ? 7",
            "",
            "     Use ANSI color (y/N) ? Yes",
            "",
            "     Calculating Page Breaks ..... Finished.",
            "     Generating ASCII Bulletin ... Finished.",
            "     Generating ANSI Bulletin .... Finished.",
            "",
            PAUSE,
            ""])
        lines = [line[:78].encode() for line in boards]
        plain = ansi = b""
        for page, start in ((1, 0), (2, 19)):
            head = b"@CLS@* Page %d of 2 *" % page
            body = b"".join(line + b"\r\n" for line in lines[start:start + 19])
            rest = HEADING.encode() + b"\r\n" + RULE.encode() + b"\r\n"
            plain += head + b"\r\n" + rest + body
            ansi += b"\x1b[1;35m" + head + b"\x1b[1;33m\r\n" + rest + b"\x1b[0m" + body
        plain_path = find_file(self.bbs.display_dir, "bullet7.bbs")
        ansi_path = find_file(self.bbs.display_dir, "bullet7.ans")
        self.assertIsNotNone(plain_path)
        self.assertIsNotNone(ansi_path)
        self.assertEqual(read(plain_path), plain)
        self.assertEqual(read(ansi_path), ansi)
        self.assertEqual(sorted(os.listdir(self.bbs.display_dir)),
                         sorted([os.path.basename(plain_path), os.path.basename(ansi_path)]))
        term.keys("Enter")
        self.quit(term)


if __name__ == "__main__":
    unittest.main()
