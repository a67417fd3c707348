"""The door run locally by the sysop in a real terminal: logon, menu, status area, the ends of
the program (Q, start-up errors, run-time errors, Ctrl-C) and the terminal handed back."""

import os
import re
import unittest

from kezlib import TempDirTest, board_entry, make_bbs, read_log, write_drop_file

NAME = "Sam Sysop"


def at(row_text, column, text):
    """True when text stands in row_text starting at 1-based column."""
    return row_text[column - 1:column - 1 + len(text)] == text


class LocalSession(TempDirTest):
    def logon(self, args=("KEZBOARD.CFG", "LOCAL"), sysop_level=100, name=NAME, root=None):
        self.bbs = make_bbs(root or self.tmp, sysop_level=sysop_level)
        term = self.terminal()
        term.start(self.bbs, list(args))
        screen = term.wait_for("Please enter your name: ")
        text = "\n".join(screen)
        self.assertIn("\u25a0 Local Logon", text)
        self.assertIn("\u25a0 Please enter your name: ", text)
        self.assertEqual(term.bells(), 0)    # the logon texts come without a beep
        term.text(name, enter=True)
        term.wait_for("Command Me: ")
        return term

    def test_menu_and_status_area_at_their_columns(self):
        term = self.logon()
        term.wait_for("Use Kez Software!", row=24)
        screen = term.screen()
        # The caller's menu (level 0 is below the sysop level 100): no Make line.
        self.assertTrue(at(screen[0], 31, "Kez Board List 1.0"), screen[0])
        self.assertTrue(at(screen[1], 32, "By Kez Software"), screen[1])
        menu = [row.rstrip() for row in screen[5:9]]
        self.assertEqual(menu, [" " * 28 + "<L>ist Bulletin Boards",
                                " " * 28 + "<A>dd Your BBS To The List",
                                " " * 28 + "<Q>uit To BBS", ""])
        self.assertEqual(screen[9].rstrip(), " " * 31 + "Command Me:")
        self.assertNotIn("<M>", "\n".join(screen))

        row24, row25 = screen[23], screen[24]
        self.assertTrue(at(row24, 2, NAME + " "), row24)
        self.assertTrue(at(row24, 32, "Use Kez Software!"), row24)
        self.assertTrue(at(row24, 66, "Time On  :   0"), row24)
        self.assertTrue(at(row25, 2, "Security Level: 0 "), row25)
        self.assertTrue(at(row25, 33, "[HOME] For Help"), row25)
        self.assertTrue(at(row25, 52, "(LOCAL)"), row25)
        self.assertTrue(at(row25, 66, "Time Left : 60"), row25)

        cells = term.cells()
        # The status area is black on light grey; the blanks between its items have the grey
        # background too (their foreground is not seen, so a terminal may not keep it).
        for row, column in ((24, 2), (24, 32), (24, 66), (25, 2), (25, 33), (25, 52), (25, 66)):
            self.assertEqual(cells[row - 1][column - 1][1], 0x70, (row, column))
        for row, column in ((24, 1), (24, 60), (25, 1), (25, 45)):
            self.assertEqual(cells[row - 1][column - 1][1] & 0x70, 0x70, (row, column))
        # The menu is in colour.
        self.assertEqual(cells[0][30][1] & 0x0F, 15)   # title in white
        self.assertEqual(cells[1][31][1] & 0x0F, 9)    # "By Kez Software" in light blue
        self.assertEqual(cells[5][29][1] & 0x0F, 14)   # "<L>" in yellow
        self.assertEqual(cells[5][31][1] & 0x0F, 7)    # "ist ..." in light grey
        self.assertEqual(cells[9][31][1] & 0x0F, 13)   # "Command Me: " in light magenta

    def test_quit_echoes_and_says_goodbye_with_exit_code_0(self):
        term = self.logon()
        term.keys("x")                       # not a command: the menu comes back, no message
        term.wait_for("Command Me: ")
        term.keys("q")
        screen = term.wait_for("See Ya!")
        self.assertEqual(term.wait_exit(), 0)
        screen = term.screen()
        text = "\n".join(screen)
        self.assertIn(" " * 31 + "Command Me: Quit", text)
        bye = [row for row in screen if "See Ya!" in row][0]
        self.assertTrue(at(bye, 36, "See Ya!"), bye)
        self.assertEqual(screen[23].strip(), "")
        self.assertEqual(screen[24].strip(), "")

    def test_sysop_menu_by_level_or_by_local_in_lower_case(self):
        cases = [
            # second argument, sysop level in sysdat1.dat, Make offered
            ("LOCAL", 0, True),      # level 0 reaches a stored level of 0
            ("LOCAL", 1, False),
            ("local", 100, True),    # lower-case "local" opens the sysop menu
            ("Local", 100, False),   # any other spelling only logs on locally
        ]
        for arg, level, sysop in cases:
            with self.subTest(arg=arg, level=level):
                term = self.logon(args=("KEZBOARD.CFG", arg), sysop_level=level,
                                  root=self.case_dir())
                screen = "\n".join(term.screen())
                self.assertEqual(" " * 28 + "<M>ake Bulletins" in screen, sysop, screen)
                term.keys("Q")
                self.assertEqual(term.wait_exit(), 0)
                term.close()

    def test_sysop_keys_on_the_status_area(self):
        term = self.logon()
        term.keys("Home")
        screen = term.wait_for("[F6] Take 5 Minutes", row=24)
        row24, row25 = screen[23], screen[24]
        self.assertTrue(at(row24, 2, "[F6] Take 5 Minutes"), row24)
        self.assertTrue(at(row24, 30, "[ALT]+[D] Drop To DOS"), row24)
        self.assertTrue(at(row24, 65, "[F9] Quit Door"), row24)
        self.assertTrue(at(row25, 2, "[F7] Give 5 Minutes"), row25)
        self.assertTrue(at(row25, 30, "[F10] Chat Mode"), row25)
        self.assertNotIn(NAME, row24)            # the page was blanked before the help
        term.keys("Home")
        term.wait_for("Time Left : 60", row=25)
        term.keys("F6", "F6")
        term.wait_for("Time Left : 50", row=25)
        term.keys("F7")
        term.wait_for("Time Left : 55", row=25)
        self.assertIn(" " * 31 + "Command Me:", term.screen()[9])   # keys never reached the menu
        term.keys("F9")
        self.assertEqual(term.wait_exit(), 0)
        self.assertNotIn("See Ya!", "\n".join(term.screen()))

    def test_empty_name_asks_again(self):
        self.bbs = make_bbs(self.tmp)
        term = self.terminal()
        term.start(self.bbs, ["KEZBOARD.CFG", "local"])
        term.wait_for("Please enter your name: ")
        term.keys("Enter")
        term.wait_for(re.compile(r"(?s)Please enter your name: .*Please enter your name: "))
        term.text("Al", enter=True)
        term.wait_for("Al ", row=24)

    def test_terminal_is_handed_back_to_the_shell(self):
        bbs = make_bbs(self.tmp)
        term = self.terminal()
        term.start_shell(bbs.door_dir)
        before = os.path.join(self.tmp, "stty-before")
        after = os.path.join(self.tmp, "stty-after")
        term.text("stty -g > %s" % before, enter=True)
        term.text(term.door_command(bbs, ["KEZBOARD.CFG", "LOCAL"]), enter=True)
        term.wait_for("Please enter your name: ")
        term.text(NAME, enter=True)
        term.wait_for("Command Me: ")
        term.keys("q")
        self.assertEqual(term.wait_exit(), 0)
        term.wait_for(re.compile(r"See Ya!(?s:.*)\n" + re.escape(term.prompt)))
        self.assertTrue(term.cursor()[2], "cursor hidden after the door ended")
        term.text("stty -g > %s; echo handed back" % after, enter=True)
        term.wait_for(re.compile(r"^handed back", re.M))
        with open(before) as b, open(after) as a:
            self.assertEqual(b.read(), a.read(), "terminal modes not restored")

    def test_ctrl_c_ends_with_caret_c_and_255(self):
        term = self.logon()
        term.keys("C-c")
        self.assertEqual(term.wait_exit(), 255)
        screen = term.screen()
        self.assertIn("^C", "\n".join(screen))
        self.assertNotIn("Runtime error", "\n".join(screen))
        self.assertEqual(screen[23].strip() + screen[24].strip(), "")


class StartupErrors(TempDirTest):
    def run_door(self, args, **bbs_options):
        bbs = make_bbs(self.case_dir(), **bbs_options)
        self.term = term = self.terminal()
        term.start(bbs, args)
        code = term.wait_exit()
        return term.screen(), code

    def test_configuration_messages_end_with_exit_code_0(self):
        cases = [
            ([], {}, "ERROR: Config file name not specified on command line!"),
            (["MISSING.CFG", "LOCAL"], {}, "ERROR: Unable to open file 'MISSING.CFG'!"),
            (["KEZBOARD.CFG"], {"bbs_type": "wildcat"},
             "Error in configuration--invalid BBS type 'WILDCAT'!"),
            (["KEZBOARD.CFG"], {"locked_baud": "fast"},
             "Error in configuration file 'KEZBOARD.CFG'!"),
        ]
        for args, options, message in cases:
            with self.subTest(message=message):
                screen, code = self.run_door(args, **options)
                self.assertEqual(code, 0)
                self.assertIn("\u25a0 " + message, "\n".join(screen))
                self.assertGreaterEqual(self.term.bells(at_least=1), 1)   # the message beeps
                self.assertNotIn("Command Me:", "\n".join(screen))
                self.assertEqual(screen[23].strip() + screen[24].strip(), "")

    def test_missing_or_short_sysdat_is_a_run_time_error(self):
        cases = [
            ({"sysop_level": None}, 2),        # no sysdat1.dat: file not found
            ({"sysdat_size": 255}, 100),       # one byte short of a record: disk read error
        ]
        for options, number in cases:
            with self.subTest(number=number):
                bbs = make_bbs(self.case_dir(), **options)
                term = self.terminal()
                term.start(bbs, ["KEZBOARD.CFG", "LOCAL"])
                term.wait_for("Please enter your name: ")
                term.text(NAME, enter=True)
                self.assertEqual(term.wait_exit(), number)
                text = "\n".join(term.screen())
                self.assertRegex(text, r"Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\." % number)
                self.assertNotIn("Command Me:", text)


PAUSE_PROMPT = "<S>top, <N>onstop, <ENTER> to continue"
SHORT_NOTICE = ("the local screen is on a terminal of 24 rows: both status rows, and 22 of the "
                "window's 23 rows above them (the cursor's always)")


class TerminalSizes(TempDirTest):
    """The local screen on terminals of 24 and 25 rows: the status rows at the bottom, and the
    row with the cursor shown, at the menu, in a listing and in the shell."""

    def door(self, height):
        self.bbs = make_bbs(self.case_dir(), sysop_level=100,
                            boards=[board_entry("Sized Board %03d" % i) for i in range(40)])
        write_drop_file(self.bbs, "GAP", name="Ann Reader", level=20, minutes=45)
        self.log = os.path.join(self.bbs.root, "door.log")
        term = self.terminal(height=height)
        term.start(self.bbs, ["KEZBOARD.CFG"], options=["--log=" + self.log],
                   env={"COMSPEC": "/bin/sh", "PS1": "kez$ ", "ENV": ""})
        return term

    def assert_status_rows(self, term):
        term.wait_for("Use Kez Software!", row=term.height - 1)
        term.wait_for("Time Left : 45", row=term.height)
        self.assertTrue(at(term.row(term.height - 1), 2, "Ann Reader "))
        self.assertTrue(at(term.row(term.height), 2, "Security Level: 20"))

    def test_24_and_25_rows_keep_the_status_rows_and_the_cursor_in_view(self):
        for height in (24, 25):
            with self.subTest(height=height):
                term = self.door(height)
                # The menu, its title and prompt, above both status rows.
                term.wait_for("Command Me:", row=10)
                self.assertTrue(at(term.row(1), 31, "Kez Board List 1.0"))
                self.assert_status_rows(term)
                self.assertEqual(term.cursor()[1], 10)
                # A listing's page ends in its pause prompt on the window's last row shown.
                term.keys("l")
                term.wait_for(PAUSE_PROMPT, row=height - 2)
                self.assertEqual(term.cursor()[1], height - 2)
                self.assert_status_rows(term)
                term.keys("s")
                term.wait_for("Press <ENTER> for Menu...")
                term.keys("Enter")
                term.wait_for("Command Me:", row=10)

                # The shell gets the window's rows; the status rows stay below what it writes
                # and are drawn again after it.
                term.keys("M-d")
                term.wait_for("kez$ ")
                self.assertTrue(term.row(1).startswith("Type EXIT to return to the door....."))
                term.text("seq 1 40; stty size", enter=True)
                term.wait_for("%d 80" % (height - 2), row=height - 3)
                term.wait_for("40", row=height - 4)
                term.wait_for("kez$", row=height - 2)
                self.assert_status_rows(term)
                term.text("clear; exit", enter=True)
                term.wait_for("Command Me:", row=10)
                self.assert_status_rows(term)
                term.keys("q")
                self.assertEqual(term.wait_exit(), 0)
                # The log's first line tells of a 24-row terminal, once.
                texts = [text for _, _, text in read_log(self.log)]
                self.assertEqual(texts.count(SHORT_NOTICE), 1 if height == 24 else 0, texts)
                if height == 24:
                    self.assertEqual(texts[0], SHORT_NOTICE)

    def test_a_smaller_terminal_is_told_and_the_door_runs_without_a_screen(self):
        for width, height in ((79, 25), (80, 23)):
            with self.subTest(width=width, height=height):
                bbs = make_bbs(self.case_dir(), sysop_level=100)
                write_drop_file(bbs, "GAP", name="Ann Reader", level=20, minutes=45)
                term = self.terminal(width=width, height=height)
                term.start(bbs, ["KEZBOARD.CFG"])
                # Its log lines go where a door without a screen writes them: standard error.
                screen = term.wait_for("start: GAP, Ann Reader")
                text = "".join(row.rstrip() for row in screen)
                self.assertIn("kezboard: the local screen needs a terminal of at least 80 x 24, "
                              "and this one is %d x %d; the door runs without it" % (width, height),
                              text)
                self.assertNotIn("Command Me", text)
                self.assertIsNone(term.exit_code())


if __name__ == "__main__":
    unittest.main()
