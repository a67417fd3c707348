"""Nothing the door and its list commands write can be turned against them: temporary names
another user planted in a directory the group may write, outputs that are no files, files of
another owner, and links that stand for the list or a bulletin. Most of it needs the superuser
(the tests run as root in CI): another user is nobody, by setpriv."""

import os
import socket
import stat
import subprocess
import threading
import unittest

from kezlib import KEZBOARD, TIMEOUT, TempDirTest, as_nobody, board_entry, make_bbs

ROOT = os.geteuid() == 0
NOBODY = 65534
BOARDS = [board_entry("Board %d" % n, "(555) 555-%04d" % n) for n in range(1, 6)]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def temporaries(*directories):
    return sorted(name for d in directories for name in os.listdir(d)
                  if name.upper().startswith("KB") and name.upper().endswith(".TMP"))


class Replacing(TempDirTest):
    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)  # nobody finds its way in
        self.bbs = make_bbs(os.path.join(self.tmp, "bbs"), boards=BOARDS, sysop_level=0)
        self.log = os.path.join(self.tmp, "kezboard.log")
        with open(self.log, "wb"):
            pass
        os.chmod(self.log, 0o666)  # for the commands run as nobody too

    def run_command(self, *args, prefix=(), check=None, stdout=subprocess.PIPE, cwd=None):
        done = subprocess.run(list(prefix) + [KEZBOARD, self.bbs.drive_option, "--log=" + self.log] + list(args),
                              cwd=cwd or self.bbs.door_dir, stdout=stdout, stderr=subprocess.PIPE,
                              timeout=60, env=dict(os.environ, LC_ALL="C.UTF-8"))
        if check is not None:
            self.assertEqual(done.returncode, check, (args, done.stdout, done.stderr))
        return done

    def sysops_make(self, number, ansi):
        """The sysop's Make in the door at the local keyboard."""
        term = self.terminal()
        term.start_make(self.bbs, number, ansi)
        term.wait_for("Press <ENTER> for Menu...")
        term.keys("Enter")
        term.wait_for("Command Me: ")
        term.keys("q")
        self.assertEqual(term.wait_exit(), 0)

    def group_writable(self, path):
        """A directory the nobody group may write, as a shared web root or display directory."""
        os.makedirs(path, exist_ok=True)
        os.chown(path, 0, NOBODY)
        os.chmod(path, 0o775)
        return path

    def assert_regular_file_of(self, path, uid):
        st = os.lstat(path)
        self.assertTrue(stat.S_ISREG(st.st_mode), path)
        self.assertEqual(st.st_uid, uid, path)

    @unittest.skipUnless(ROOT, "another user's links need the superuser")
    def test_planted_links_turn_no_write_elsewhere(self):
        web = self.group_writable(os.path.join(self.tmp, "web"))
        display = self.group_writable(self.bbs.display_dir)
        victim = os.path.join(self.tmp, "victim")
        with open(victim, "wb") as f:
            f.write(b"root's own\n")
        os.chmod(victim, 0o600)
        # Another user plants links under every name the temporary files once had for the next
        # few hundred processes, and under the names of stale files.
        first = os.getpid()
        plant = ("import os, sys\n"
                 "for d in sys.argv[2:]:\n"
                 "    for n in list(range(%d, %d)) + [0xFFFFFE]:\n"
                 "        os.symlink(sys.argv[1], os.path.join(d, 'KB%%06X.TMP' %% n))\n") % (first, first + 400)
        subprocess.run(as_nobody() + ["python3", "-c", plant, victim, web, display], check=True, timeout=TIMEOUT)
        planted = temporaries(web, display)
        self.assertEqual(len(planted), 802)

        out = os.path.join(web, "boards.html")
        self.run_command("export", "--format=html", "-o", out, check=0)
        self.run_command("make", "1", "--ansi", "KEZBOARD.CFG", check=0)
        self.sysops_make(2, True)
        self.assertEqual(read(victim), b"root's own\n")
        self.assertTrue(read(out).startswith(b"<!DOCTYPE html>"))
        for path in (out, os.path.join(display, "bullet1.bbs"), os.path.join(display, "bullet1.ans"),
                     os.path.join(display, "bullet2.bbs"), os.path.join(display, "bullet2.ans")):
            self.assert_regular_file_of(path, 0)
        self.assertEqual(temporaries(web, display), planted)  # another user's links stay theirs

        # The output itself a link another user planted: refused, not followed.
        os.remove(out)
        subprocess.run(as_nobody() + ["ln", "-s", victim, out], check=True, timeout=TIMEOUT)
        done = self.run_command("export", "--format=html", "-o", out)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(read(victim), b"root's own\n")
        self.assertTrue(os.path.islink(out))

    def test_outputs_that_are_not_files(self):
        expected = self.run_command("export", "--format=csv", check=0).stdout
        self.assertTrue(expected.startswith(b"name,phone,"))
        # Standard output, by its name or as "-", also when it is a file.
        for name in ("-", "/dev/stdout"):
            with self.subTest(output=name):
                self.assertEqual(self.run_command("export", "--format=csv", "-o", name, check=0).stdout, expected)
                redirected = os.path.join(self.tmp, "redirected.csv")
                with open(redirected, "wb") as f:
                    self.run_command("export", "--format=csv", "-o", name, stdout=f, check=0)
                self.assertEqual(read(redirected), expected)
                self.assertEqual(temporaries(self.tmp), [])
        # A pipe and a device are written where they stand.
        fifo = os.path.join(self.tmp, "fifo")
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(read(fifo)))
        reader.start()
        self.run_command("export", "--format=csv", "-o", fifo, check=0)
        reader.join(TIMEOUT)
        self.assertEqual(got, [expected])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        if ROOT:
            null = os.path.join(self.tmp, "null")
            os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            self.run_command("export", "--format=csv", "-o", null, check=0)
            self.assertTrue(stat.S_ISCHR(os.lstat(null).st_mode))
        # Anything else is refused with one line; nothing is written.
        directory = os.path.join(self.tmp, "a directory")
        os.makedirs(directory)
        sock = os.path.join(self.tmp, "socket")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(sock)
        self.addCleanup(listener.close)
        long_dir = os.path.join(self.tmp, "d" * 120, "e" * 120)
        os.makedirs(long_dir)
        long_path = os.path.join(long_dir, "f" * (300 - len(long_dir) - 1))
        self.assertEqual(len(long_path), 300)
        cut = long_path[:255]  # what a path cut to fit would have named
        with open(cut, "wb") as f:
            f.write(b"untouched\n")
        for path, why in ((directory, b"is a directory"), (sock, b"is neither a file, a device nor a pipe"),
                          (long_path, b"longer than 255 characters")):
            with self.subTest(output=path[-20:]):
                done = self.run_command("export", "--format=csv", "-o", path, check=1)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                self.assertIn(why, done.stderr)
        self.assertEqual(os.listdir(directory), [])
        self.assertEqual(read(cut), b"untouched\n")
        self.assertFalse(os.path.exists(long_path))

    @unittest.skipUnless(ROOT, "files of another owner need the superuser")
    def test_files_of_another_owner_keep_it_or_are_refused(self):
        door = self.bbs.door_dir
        os.chown(door, NOBODY, NOBODY)
        os.chown(self.bbs.board_list, NOBODY, NOBODY)
        os.chmod(self.bbs.board_list, 0o664)
        out = os.path.join(door, "boards.csv")
        with open(out, "wb"):
            pass
        os.chown(out, NOBODY, NOBODY)
        os.chmod(out, 0o640)
        bulletin = os.path.join(self.bbs.display_dir, "bullet1.bbs")
        with open(bulletin, "wb"):
            pass
        os.chown(bulletin, NOBODY, NOBODY)

        # The superuser's commands leave every file with its owner, group and mode, and a
        # kezboard.del they make is the list's.
        self.run_command("remove", "1", check=0)
        self.run_command("export", "--format=csv", "-o", out, check=0)
        self.run_command("make", "1", "KEZBOARD.CFG", check=0)
        deleted = os.path.join(door, "kezboard.del")
        for path, mode in ((self.bbs.board_list, 0o664), (deleted, 0o664), (out, 0o640), (bulletin, 0o644)):
            st = os.stat(path)
            self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), (NOBODY, NOBODY, mode), path)
        self.assertEqual(len(read(self.bbs.board_list)), 4 * 78)
        # The BBS's user goes on removing after it.
        self.run_command("remove", "1", prefix=as_nobody(), check=0)
        self.assertEqual(len(read(deleted)), 2 * 78)

        # A user who may not give a file to its owner is refused before anything changes, with
        # the line to run instead.
        for path in (self.bbs.board_list, deleted, out, bulletin):
            os.chown(path, 0, 0)
            os.chmod(path, 0o666)
        os.chmod(door, 0o777)
        os.chmod(self.bbs.display_dir, 0o777)
        before = {path: read(path) for path in (self.bbs.board_list, deleted, out, bulletin)}
        cases = [(["remove", "1"], self.bbs.board_list), (["export", "--format=csv", "-o", out], out),
                 (["make", "1", "KEZBOARD.CFG"], bulletin)]
        for args, path in cases:
            with self.subTest(args=args):
                done = self.run_command(*args, prefix=as_nobody(), check=1)
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                self.assertIn(b" " + path.encode() + b" belongs to root", done.stderr)
                self.assertIn(b"runuser -u root -- kezboard " + " ".join(args).encode(), done.stderr)
        self.assertEqual({path: read(path) for path in before}, before)
        self.assertEqual(temporaries(door, self.bbs.display_dir, self.tmp), [])

    def test_a_linked_list_and_bulletin_stay_links(self):
        shared = os.path.join(self.tmp, "shared")
        os.makedirs(shared)
        os.rename(self.bbs.board_list, os.path.join(shared, "kezboard.lst"))
        os.symlink("../../../shared/kezboard.lst", self.bbs.board_list)
        os.symlink("../../../shared/bulletin", os.path.join(self.bbs.display_dir, "bullet3.bbs"))
        with open(os.path.join(shared, "bulletin"), "wb") as f:
            f.write(b"old bulletin\r\n")
        self.run_command("remove", "1", check=0)
        self.run_command("make", "3", "KEZBOARD.CFG", check=0)
        self.assertTrue(os.path.islink(self.bbs.board_list))
        self.assertTrue(os.path.islink(os.path.join(self.bbs.display_dir, "bullet3.bbs")))
        self.assertEqual(read(os.path.join(shared, "kezboard.lst")),
                         b"".join(b.encode() + b"\r\n" for b in BOARDS[1:]))
        self.assertTrue(read(os.path.join(shared, "bulletin")).startswith(b"@CLS@* Page 1 of 1 *"))
        self.assertEqual(sorted(os.listdir(shared)), ["bulletin", "kezboard.lst"])


if __name__ == "__main__":
    unittest.main()
