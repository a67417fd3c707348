"""`kezboard check`: the set-up looked at without a caller, one line per item, and not one
file changed on the way."""

import hashlib
import os
import shutil
import subprocess

from kezlib import (KEZBOARD, REPO, TIMEOUT, TempDirTest, as_nobody, board_entry, make_bbs,
                    open_to_nobody, read_log, run_headless, write_drop_file)

ITEMS = ["user", "configuration file", "drop file", "wiring", "caller", "sysop level", "board list",
         "display directory"]


def tree_state(root):
    """Every file and directory under root with its contents, mode and modification time."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            info = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[os.path.relpath(path, root)] = (info.st_mode, info.st_mtime_ns, digest)
    return state


def run_check(cwd, args, options=(), prefix=()):
    argv = list(prefix) + [KEZBOARD, "check"] + list(options) + list(args)
    done = subprocess.run(argv, cwd=cwd, capture_output=True, timeout=TIMEOUT)
    lines = done.stdout.decode("utf-8").splitlines()
    items = {}
    for line in lines:
        name, _, verdict = line.partition(": ")
        items[name] = verdict
    return done, lines, items


class Check(TempDirTest):
    def assert_unchanged(self, root, before):
        self.assertEqual(tree_state(root), before)

    def test_the_sample_is_ok_and_nothing_changes(self):
        root = os.path.join(self.tmp, "sample")
        shutil.copytree(os.path.join(REPO, "sample"), root)
        door_dir = os.path.join(root, "DOORS", "KEZBOARD")
        before = tree_state(root)
        for args in (["KEZBOARD.CFG"], ["KEZBOARD.CFG", "LOCAL"]):
            with self.subTest(args=args):
                done, lines, items = run_check(door_dir, args, ["--drive=C:" + root])
                self.assertEqual(done.returncode, 0, lines)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(lines[-1], "result: ok, the door would start the session")
                for line in lines[:-1]:
                    self.assertIn(": ok", line)
                self.assertIn("36 boards", items["board list"])
                self.assertIn("100 (C:\\BBS\\SYSDAT1.DAT)", items["sysop level"])
        self.assertIn("Marina Vale, level 100, 60 minutes left, ANSI on, local (rate 0), node 1",
                      run_check(door_dir, ["KEZBOARD.CFG"], ["--drive=C:" + root])[2]["caller"])
        self.assert_unchanged(root, before)

    def test_a_node_set_up_as_a_bbs_starts_it_opens_nothing(self):
        # Every host endpoint a node names: the wire, the log and the attach console.
        bbs = make_bbs(self.tmp, boards=[board_entry("Lighthouse BBS")])
        write_drop_file(bbs, "GAP", name="Ann Reader", level=20, minutes=45, port=1, rate=38400)
        console_dir = os.path.join(self.tmp, "run")
        os.mkdir(console_dir, 0o700)
        log = os.path.join(self.tmp, "kezboard.log")
        before = tree_state(self.tmp)
        done, lines, items = run_check(
            bbs.door_dir, ["KEZBOARD.CFG"],
            [bbs.drive_option, "--com1=listen:0", "--log=" + log, "--console=attach",
             "--console-dir=" + console_dir])
        self.assertEqual(done.returncode, 0, lines)
        self.assertEqual(items["--com1=listen:0"], "ok (not opened by the check)")
        self.assertEqual(items["log " + log], "ok (made at the first start)")
        self.assertEqual(items["attach console directory " + console_dir], "ok")
        self.assertIn("Ann Reader, level 20, 45 minutes left, ANSI on, port 1 at 38400, node 1",
                      items["caller"])
        self.assertEqual(items["wiring"], "ok")
        self.assertIn("this caller is not the sysop", items["sysop level"])
        self.assertIn("1 board", items["board list"])
        self.assert_unchanged(self.tmp, before)  # no log made, no socket

    def test_an_option_the_door_refuses_exits_2(self):
        bbs = make_bbs(self.tmp, boards=[board_entry("One")])
        write_drop_file(bbs, "GAP", port=1, rate=38400)
        for option, item in (("-v", None), ("--bogus", None), ("--com1=bogus:", "--com1=bogus:"),
                             ("--as=", None), ("--as=no-such-user", None), ("--no-drop-file=yes", None)):
            with self.subTest(option):
                done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"],
                                               [bbs.drive_option, option])
                self.assertEqual(done.returncode, 2, lines + [done.stderr.decode()])
                if item is None:
                    self.assertEqual(lines, [])
                    self.assertIn(option.partition("=")[0], done.stderr.decode())
                else:  # a malformed wire is its own item, and the rest is still checked
                    self.assertIn("'bogus:' is no wire", items[item])
                    self.assertTrue(items["board list"].startswith("ok"), lines)

    def test_an_attach_path_is_checked_as_the_door_checks_it(self):
        # Its directory and those above it: sticky /tmp is fine, a group-writable one is not.
        bbs = make_bbs(self.tmp, boards=[board_entry("One")])
        write_drop_file(bbs, "GAP", port=1, rate=38400)
        shared = os.path.join(self.tmp, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o775)
        for directory, code, says in (("/tmp", 0, "ok"),
                                      (shared, 1, "the socket's directory %s is writable by its group" % shared)):
            with self.subTest(directory):
                done, lines, items = run_check(
                    bbs.door_dir, ["KEZBOARD.CFG"],
                    [bbs.drive_option, "--com1=stdio", "--console=attach:%s/node%%N.sock" % directory])
                self.assertEqual(done.returncode, code, lines)
                self.assertIn(says, items["attach console directory " + directory], lines)

    def test_each_mistake_is_named_at_its_item(self):
        def missing_drop_file(bbs):
            os.remove(os.path.join(bbs.bbs_dir, "DOOR.SYS"))

        # For a check as nobody, after the tree is opened to nobody.
        def unreadable_drop_file(bbs):
            os.chmod(os.path.join(bbs.bbs_dir, "DOOR.SYS"), 0o600)  # root's, read by nobody

        def display_not_writable(bbs):
            os.chmod(bbs.display_dir, 0o555)

        def short_drop_file(bbs):
            with open(os.path.join(bbs.bbs_dir, "DOOR.SYS"), "wb") as f:
                f.write(b"COM1:\r\n38400\r\n8\r\n")

        def no_sysdat(bbs):
            os.remove(os.path.join(bbs.bbs_dir, "SYSDAT1.DAT"))

        def damaged_list(bbs):
            with open(bbs.board_list, "wb") as f:
                f.write(board_entry("One").encode() + b"\r\nshort\r\n\x1a" + board_entry("Lost").encode())

        cases = [
            # (what, change, arguments, more options, as nobody: a change after the tree is
            # opened to nobody, item, what the item says)
            ("missing config", None, ["NOPE.CFG"], [], None,
             "configuration file", "ERROR: Unable to open file 'NOPE.CFG'! (host /"),
            ("missing drop file", missing_drop_file, None, [], None,
             "drop file", "ERROR: C:\\BBS\\DOOR.SYS not found!"),
            ("unreadable drop file", None, None, [], unreadable_drop_file,
             "drop file", "the file is there, but the door cannot open it"),
            ("display directory not writable", None, None, [], display_not_writable,
             "display directory", "not writable: Permission denied (mode 0555, owner uid 0; the door runs "
             "as uid 65534): Make would end with a run-time error"),
            ("wrong drive", None, None, ["--drive=C:/nonexistent/bbs"], None,
             "drop file", "the BBS directory is missing"),
            ("a blank after the type", "GAP ", None, [], None,
             "configuration file", "invalid BBS type 'GAP '!"),
            ("wrong type", "GAPP", None, [], None,
             "configuration file", "invalid BBS type 'GAPP'!"),
            ("short drop file", short_drop_file, None, [], None,
             "caller", "no name in the drop file; no time left (0 minutes)"),
            ("missing display directory", "no display", None, [], None,
             "display directory", "missing: Make would end with run-time error 3"),
            ("caller on a port not wired", None, None, ["--com2=stdio"], None,
             "wiring", "the caller would not be reached"),
            ("no sysdat1.dat", no_sysdat, None, [], None,
             "sysop level", "not found: the door would end with run-time error 2"),
            ("damaged board list", damaged_list, None, [], None,
             "board list", "1 line is not 76 characters long (line 2: 5)"),
            ("log file that cannot be made", None, None, ["--log=/nonexistent/kez.log"], None,
             "log /nonexistent/kez.log", "is missing and cannot be made in /nonexistent"),
        ]
        for what, change, args, options, nobody, item, says in cases:
            with self.subTest(what):
                if nobody and not as_nobody():
                    self.skipTest("needs root to run as nobody")
                root = self.case_dir()
                bbs = make_bbs(root, bbs_type=change if isinstance(change, str) and change != "no display"
                               else "GAP", display=change != "no display",
                               boards=[board_entry("One")])
                write_drop_file(bbs, "GAP", port=1, rate=38400)
                if callable(change):
                    change(bbs)
                if nobody:
                    open_to_nobody(root)
                    nobody(bbs)
                drive = [o for o in options if o.startswith("--drive=")] or [bbs.drive_option]
                others = [o for o in options if not o.startswith("--drive=")]
                if not any(o.startswith("--com") for o in others):
                    others.append("--com1=stdio")
                before = tree_state(root)
                done, lines, items = run_check(bbs.door_dir, args or ["KEZBOARD.CFG"],
                                               drive + others, as_nobody() if nobody else ())
                self.assertEqual(done.returncode, 1, lines)
                self.assertIn(says, items.get(item, ""), lines)
                self.assertFalse(items[item].startswith("ok"), lines)
                self.assertTrue(lines[-1].startswith("result: ") and "to put right" in lines[-1], lines)
                # Every other item is ok or not reached; none is left out.
                for other in ITEMS:
                    self.assertIn(other, items, lines)
                    if other != item:
                        self.assertTrue(items[other].startswith("ok") or items[other] == "not checked",
                                        (other, lines))
                self.assert_unchanged(root, before)


class CheckAsTheNodesUser(TempDirTest):
    """Root may open what the BBS's user may not: the check says which user it checks as, and
    checks as the BBS's user when run as that user or given --as."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root to run as nobody")

    def test_what_the_nodes_user_cannot_do_is_found_as_that_user(self):
        def drop_file_unreadable(bbs):
            os.chmod(os.path.join(bbs.bbs_dir, "DOOR.SYS"), 0o600)

        def list_not_writable(bbs):
            os.chmod(bbs.board_list, 0o644)

        def list_cannot_be_made(bbs):
            os.remove(bbs.board_list)
            os.chmod(bbs.door_dir, 0o755)

        def log_not_writable(bbs):
            with open(os.path.join(bbs.root, "kezboard.log"), "w"):
                pass
            os.chmod(os.path.join(bbs.root, "kezboard.log"), 0o644)

        cases = [
            (drop_file_unreadable, "drop file", "the file is there, but the door cannot open it"),
            (list_not_writable, "board list", "not writable: Permission denied (mode 0644, owner uid 0; the door "
             "runs as uid 65534): a caller's Add would end with a run-time error"),
            (list_cannot_be_made, "board list", "the first Add cannot make it: not writable: Permission denied"),
            (log_not_writable, "log", "cannot be written: Permission denied"),
        ]
        for change, item, says in cases:
            with self.subTest(change.__name__):
                root = self.case_dir()
                bbs = make_bbs(root, boards=[board_entry("One")])
                write_drop_file(bbs, "GAP", port=1, rate=38400)
                open_to_nobody(root)
                change(bbs)
                options = [bbs.drive_option, "--com1=stdio", "--log=" + os.path.join(root, "kezboard.log")]
                # As root the files open: the check says so, and how to check as the BBS's user.
                done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], options)
                self.assertEqual(done.returncode, 0, lines)
                self.assertIn("root (uid 0, gid 0); root may open any file where the BBS's user may not: "
                              "check as the user the BBS runs the door as with --as=USER", items["user"])
                # As the node's user, by setpriv or by --as from root: the same finding.
                for prefix, more in ((as_nobody(), []), ((), ["--as=nobody"])):
                    done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], more + options, prefix)
                    self.assertEqual(done.returncode, 1, lines)
                    self.assertTrue(items["user"].startswith("ok: nobody (uid 65534, gid 65534)"), lines)
                    found = [v for k, v in items.items() if k == item or k.startswith(item + " ")]
                    self.assertTrue(any(says in v for v in found), (item, lines))
                    self.assertIn("1 thing to put right", lines[-1])

    def test_as_is_refused_to_a_user_who_is_not_root_nor_that_user(self):
        bbs = make_bbs(self.tmp, boards=[board_entry("One")])
        write_drop_file(bbs, "GAP", port=1, rate=38400)
        open_to_nobody(self.tmp)
        done, lines, _ = run_check(bbs.door_dir, ["KEZBOARD.CFG"], ["--as=root", bbs.drive_option], as_nobody())
        self.assertEqual(done.returncode, 2)
        self.assertEqual(lines, [])
        self.assertIn("--as=root: only root can check as another user", done.stderr.decode())
        # As himself it is no switch at all.
        done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], ["--as=nobody", bbs.drive_option,
                                                                         "--com1=stdio"], as_nobody())
        self.assertEqual(done.returncode, 0, lines)
        self.assertIn("--as=nobody", items["user"])


class CheckWhatTheBbsGives(TempDirTest):
    """What a command line copied from a BBS's door settings holds, and a node between calls."""

    def test_placeholders_node_sockets_and_options_given_twice(self):
        bbs = make_bbs(self.tmp, boards=[board_entry("One")])
        write_drop_file(bbs, "GAP", port=1, rate=38400, node=3)
        sockets = os.path.join(self.tmp, "kz%N")
        cases = [
            # (options, exit code, item, what it says)
            (["--com1=connect:127.0.0.1:{srvPort},input=utf8"], 0,
             "--com1=connect:127.0.0.1:{srvPort},input=utf8",
             "ok: {srvPort} given by the BBS at start: not checked"),
            (["--com1=fd:%H,raw"], 0, "--com1=fd:%H,raw", "ok: %H given by the BBS at start: not checked"),
            (["--com1=fd:%H,rwa"], 2, "--com1=fd:%H,rwa", "',rwa' is no suffix of a wire (did you mean ,raw?)"),
            (["--com1=stdio", "--drive=D:%n"], 1, "--drive=D:%n", "%n is given by the BBS at start"),
            (["--com1=stdio", "--console=none", "--console=attach:%s/node.sock" % sockets], 1,
             "attach console directory %s (%%N is node 3)" % sockets.replace("%N", "3"),
             "no directory %s" % sockets.replace("%N", "3")),
            (["--com1=stdio", "--console=none", "--console=attach:%s/node.sock" % sockets], 1,
             "--console=attach:%s/node.sock" % sockets,
             "ok: it replaces --console=none, given before it (of an option given twice, the last counts)"),
        ]
        for options, code, item, says in cases:
            with self.subTest(options=options, item=item):
                done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], [bbs.drive_option] + options)
                self.assertEqual(done.returncode, code, lines)
                self.assertIn(says, items.get(item, ""), lines)
        # The node's directory made as the README's install -d makes it: the socket's path is ok.
        os.mkdir(sockets.replace("%N", "3"), 0o700)
        done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], [
            bbs.drive_option, "--com1=stdio", "--console=attach:%s/node.sock" % sockets])
        self.assertEqual(done.returncode, 0, lines)
        self.assertEqual(items["attach console directory %s (%%N is node 3)" % sockets.replace("%N", "3")], "ok")

    def test_a_node_at_a_drive_root_without_a_drop_file(self):
        # One configuration for every node: line 2 D:\, drive D: the node's directory.
        bbs = make_bbs(self.tmp, sysop_level=None, config=["GAP", "D:\\", "", "", "0"],
                       boards=[board_entry("One")])
        node = os.path.join(self.tmp, "node1")
        os.makedirs(os.path.join(node, "display"))
        options = ["--drive=D:" + node, "--com1=stdio", "--sysop-level=90"]
        done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], options)
        self.assertEqual(done.returncode, 1, lines)
        self.assertIn("ERROR: D:\\DOOR.SYS not found!", items["drop file"])
        self.assertNotIn("missing", items["drop file"])
        # --no-drop-file: the node between calls; the drop file's own items are not checked.
        done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], ["--no-drop-file"] + options)
        self.assertEqual(done.returncode, 0, lines)
        self.assertEqual(items["drop file"], "not checked (--no-drop-file: the BBS writes it as it starts "
                         "the door); the BBS directory D:\\ (host %s) is there" % node)
        self.assertEqual(items["wiring"], "not checked (--no-drop-file)")
        self.assertEqual(items["caller"], "not checked (--no-drop-file)")
        self.assertEqual(items["sysop level"], "ok: 90 (--sysop-level; sysdat1.dat is not read)")
        shutil.rmtree(node)
        done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], ["--no-drop-file"] + options)
        self.assertEqual(done.returncode, 1, lines)
        self.assertIn("is missing (line 2 of the configuration, --drive)", items["drop file"])


class CheckTheBoardList(TempDirTest):
    def test_from_the_wrong_directory_the_list_beside_the_configuration_is_named(self):
        bbs = make_bbs(self.tmp, boards=[board_entry("Board %d" % i) for i in range(38)])
        write_drop_file(bbs, "GAP", port=1, rate=38400)
        args = [bbs.drive_option, "--com1=stdio"]
        done, lines, items = run_check(self.tmp, [bbs.config], args)
        self.assertEqual(done.returncode, 1, lines)
        self.assertEqual(items["board list"], "none in the door's directory %s, but the configuration's "
                         "directory holds one, %s: the door keeps its list in the directory it runs in; run "
                         "it (and the check) there" % (os.path.realpath(self.tmp), bbs.board_list))
        done, lines, items = run_check(bbs.door_dir, [bbs.config], args)
        self.assertEqual(items["board list"], "ok: %s, 38 boards" % bbs.board_list)

    def test_two_files_of_one_dos_name_are_told_and_counted(self):
        bbs = make_bbs(self.tmp, boards=[board_entry("Old Board")])
        write_drop_file(bbs, "GAP", port=1, rate=38400)
        lower = os.path.join(bbs.door_dir, "kezboard.lst")
        with open(lower, "wb") as f:
            f.write(b"".join(board_entry("New Board %d" % i).encode() + b"\r\n" for i in range(2)))
        twins = ("board list kezboard.lst (%s): its directory also holds KEZBOARD.LST, the same name to "
                 "DOS but another file to the host: the door reads and writes kezboard.lst; put what the "
                 "other holds into it and remove the other" % lower)
        done, lines, items = run_check(bbs.door_dir, ["KEZBOARD.CFG"], [bbs.drive_option, "--com1=stdio"])
        self.assertEqual(done.returncode, 1, lines)
        self.assertIn(twins, lines)
        self.assertEqual(items["board list"], "%s, 2 boards; another file of its name to DOS beside it "
                         "(above)" % lower)
        # The door says the same in its log.
        log = os.path.join(self.tmp, "kezboard.log")
        done = run_headless(bbs, ["KEZBOARD.CFG"], ["--com1=stdio", "--log=" + log], stdin=b"q")
        self.assertEqual(done.returncode, 0)
        self.assertIn(twins, [text for _, _, text in read_log(log)])
