"""Start-up mistakes a sysop makes setting the door up: each keeps its message on the screen as a
DOS door writes it, and the log (--log) gets one line with the host path, the reason and what
to do, or the refusal of a wrong option; the exit code tells the two kinds apart."""

import os
import re
import unittest

from kezlib import TempDirTest, as_nobody, make_bbs, open_to_nobody, read_log, write_drop_file


def drop_file(bbs):
    return os.path.join(bbs.bbs_dir, "DOOR.SYS")


def unreadable(bbs):
    write_drop_file(bbs, "GAP")
    open_to_nobody(bbs.root)
    # Root's, and the door runs as nobody; a user who is not root cannot read it at mode 000.
    os.chmod(drop_file(bbs), 0o600 if os.geteuid() == 0 else 0)


def read_only(bbs):
    write_drop_file(bbs, "GAP")
    open_to_nobody(bbs.root)
    os.chmod(drop_file(bbs), 0o444)


def directory(bbs):
    os.makedirs(drop_file(bbs))


def short_drop_file(bbs):
    with open(drop_file(bbs), "wb") as f:
        f.write(b"COM0:\r\n0\r\n8\r\n")


def nothing(bbs):
    pass


NOT_FOUND = "ERROR: C:\\BBS\\DOOR.SYS not found!"


class StartupMistakes(TempDirTest):
    def test_each_mistake_shows_its_message_logs_its_reason_and_ends_with_its_code(self):
        # (what, set-up, the BBS's options, the door's arguments, options before them,
        #  the screen's message (None: the session starts), the log line (a pattern), exit code)
        cases = [
            ("missing", nothing, {}, ["KEZBOARD.CFG"], [], "\u25a0 " + NOT_FOUND,
             r"drop file C:\\BBS\\door\.sys \((?P<root>.*)/BBS/door\.sys\): missing: no such file; "
             r"the BBS writes it before it starts the door: check the drop-file directory on "
             r"configuration line 2 \(C:\\BBS\\\); drive C: is (?P=root) \(--drive=C:(?P=root)\)$", 0),
            ("unreadable", unreadable, {}, ["KEZBOARD.CFG"], [], "\u25a0 " + NOT_FOUND,
             r"drop file C:\\BBS\\door\.sys \(.*/BBS/DOOR\.SYS\): unreadable: Permission denied "
             r"\(mode 0[0-7]{3}, owner uid \d+; the door runs as uid \d+\); let the door's user read "
             r"and write it", 0),
            ("read-only", read_only, {}, ["KEZBOARD.CFG"], [], "\u25a0 " + NOT_FOUND,
             r"drop file C:\\BBS\\door\.sys \((?P<path>.*/BBS/DOOR\.SYS)\): unreadable: it is "
             r"read-only \(mode 0444\), and it is opened for writing too; make it writable for "
             r"the door's user \(chmod u\+w (?P=path)\)$", 0),
            ("directory", directory, {}, ["KEZBOARD.CFG"], [], "\u25a0 " + NOT_FOUND,
             r"drop file C:\\BBS\\door\.sys \(.*/BBS/DOOR\.SYS\): a directory, not a file; "
             r"the path must name a file$", 0),
            ("wrong drive", nothing, {}, ["KEZBOARD.CFG"], ["--drive=C:/srv/no-such-bbs"],
             "\u25a0 " + NOT_FOUND,
             r"drop file C:\\BBS\\door\.sys \(/srv/no-such-bbs/BBS/door\.sys\): missing: the "
             r"directory /srv/no-such-bbs does not exist; .* drive C: is /srv/no-such-bbs "
             r"\(--drive=C:/srv/no-such-bbs\)$", 0),
            ("a blank after the type", nothing, {"bbs_type": "GAP "}, ["KEZBOARD.CFG"], [],
             "\u25a0 Error in configuration--invalid BBS type 'GAP '!",
             r"configuration file KEZBOARD\.CFG \(.*/DOORS/KEZBOARD/KEZBOARD\.CFG\): line 1, the "
             r"BBS type 'GAP ', is none of GAP, PCB, SF, RBBS, WC, TRITEL, DOOR32 \(upper or "
             r"lower case\): a blank after 'GAP' makes it invalid; remove it$", 0),
            ("wrong type", nothing, {"bbs_type": "Wildcat"}, ["KEZBOARD.CFG"], [],
             "\u25a0 Error in configuration--invalid BBS type 'WILDCAT'!",
             r"configuration file KEZBOARD\.CFG \(.*\): line 1, the BBS type 'Wildcat', is none "
             r"of GAP, PCB, SF, RBBS, WC, TRITEL, DOOR32 \(upper or lower case\)$", 0),
            ("missing configuration", nothing, {}, ["NODE1.CFG"], [],
             "\u25a0 ERROR: Unable to open file 'NODE1.CFG'!",
             r"configuration file NODE1\.CFG \(.*/DOORS/KEZBOARD/NODE1\.CFG\): missing: no such "
             r"file; give the configuration file as the first argument", 0),
            # Too short: no error, the session starts for a nameless caller with no time left.
            ("short drop file", short_drop_file, {}, ["KEZBOARD.CFG"], [], None,
             r"drop file C:\\BBS\\door\.sys \(.*/BBS/DOOR\.SYS\): it ends before line 4, the "
             r"node, and the fields after it: the door goes on with the missing texts empty and "
             r"the missing numbers 0", 0),
            ("unknown option", nothing, {}, ["KEZBOARD.CFG"], ["--colour"],
             "kezboard: unknown option '--colour' (see --help)",
             r"end, exit code 2: unknown option '--colour' \(see --help\)$", 2),
            ("-v", nothing, {}, ["-v", "KEZBOARD.CFG"], [],
             "kezboard: unknown option '-v' (see --help)",
             r"end, exit code 2: unknown option '-v' \(see --help\)$", 2),
        ]
        for what, set_up, bbs_options, args, options, screen_text, log_line, code in cases:
            with self.subTest(mistake=what):
                bbs = make_bbs(self.case_dir(), **bbs_options)
                set_up(bbs)
                log = os.path.join(bbs.root, "kezboard.log")
                prefix = []
                if what in ("unreadable", "read-only"):
                    prefix = as_nobody()
                    open(log, "w").close()
                    os.chmod(log, 0o666)
                term = self.terminal()
                term.start(bbs, args, options=["--log=" + log] + options, prefix=prefix)
                if screen_text is None:
                    term.wait_for("Sorry, your time has expired!")
                self.assertEqual(term.wait_exit(), code)
                screen = term.screen()
                texts = [text for _node, _pid, text in read_log(log)]
                if screen_text is not None:
                    self.assertIn(screen_text, "\n".join(screen))
                    self.assertNotIn("Command Me:", "\n".join(screen))
                if code == 0 and screen_text is not None:
                    self.assertEqual(screen[0].rstrip(), screen_text)  # the message as DOS writes it
                    self.assertGreaterEqual(term.bells(at_least=1), 1)  # and it beeps
                    self.assertEqual(len(texts), 2, texts)  # the reason, then the end
                    self.assertEqual(texts[1], "end, exit code 0: start-up error: " + screen_text[2:])
                self.assertTrue(any(re.search(log_line, text) for text in texts), texts)
                term.close()


if __name__ == "__main__":
    unittest.main()
