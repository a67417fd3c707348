"""Another user's socket where a sysop's attach socket should be: run as root, the door refuses a
socket directory that user nobody can write to or owns (by any path to it, a symbolic link among
them), and `kezboard attach` refuses a socket served by nobody before it sends a byte, both the
attach and the list. A fake door run as nobody records what it is sent."""

import os
import subprocess
import sys
import time

from kezlib import KEZBOARD, TIMEOUT, TempDirTest, as_nobody, make_bbs, read_log, write_drop_file

# Serves a Unix socket and prints, for each connection, the number of bytes it received
# before the other end closed (or a second passed).
FAKE_DOOR = r"""
import os, select, socket, sys
os.umask(0)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(4)
print("ready", flush=True)
while True:
    connection, _ = server.accept()
    got = b""
    while select.select([connection], [], [], 1.0)[0]:
        chunk = connection.recv(4096)
        if not chunk:
            break
        got += chunk
    connection.close()
    print("received %d" % len(got), flush=True)
"""


class SocketOwner(TempDirTest):
    def setUp(self):
        super().setUp()
        if not as_nobody():
            self.skipTest("only root can run the fake door as another user")
        os.chmod(self.tmp, 0o711)  # nobody reaches the directories below

    def fake_door(self, path, prefix):
        server = subprocess.Popen(prefix + [sys.executable, "-c", FAKE_DOOR, path],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        self.assertEqual(server.stdout.readline(), "ready\n")
        return server

    @staticmethod
    def received(server):
        """What the fake door printed for each connection, once it has served them."""
        time.sleep(1.5)
        server.kill()
        out, _ = server.communicate(timeout=TIMEOUT)
        return out.splitlines()

    def attach(self, *words):
        """`kezboard attach WORDS` on a pseudo-terminal: its exit code and standard error."""
        leader, follower = os.openpty()
        try:
            client = subprocess.run([KEZBOARD, "attach"] + list(words), stdin=follower, stdout=follower,
                                  stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
        finally:
            os.close(follower)
            os.close(leader)
        return client.returncode, client.stderr

    def test_a_socket_another_user_could_place_is_refused_by_the_door_and_the_tool(self):
        theirs = os.path.join(self.tmp, "theirs")
        os.mkdir(theirs, 0o755)
        os.chown(theirs, 65534, 65534)
        shared = os.path.join(self.tmp, "shared")
        os.mkdir(shared)
        os.chown(shared, 0, 65534)
        os.chmod(shared, 0o770)
        link = os.path.join(self.tmp, "link")
        os.symlink(theirs, link)
        cases = (
            ("a directory nobody owns", theirs, theirs, "belongs to nobody"),
            ("a group-writable directory", shared, shared, "is writable by its group"),
            ("a symbolic link to nobody's directory", link, theirs, "belongs to nobody"),
        )
        for how, directory, real, reason in cases:
            with self.subTest(how):
                socket_path = os.path.join(directory, "node1.sock")
                if os.path.exists(socket_path):
                    os.unlink(socket_path)
                server = self.fake_door(socket_path, as_nobody())

                bbs = make_bbs(self.case_dir())
                write_drop_file(bbs, "GAP")
                log = os.path.join(self.tmp, "door.log")
                door = subprocess.run(
                    [KEZBOARD, bbs.drive_option, "--console=attach:" + socket_path, "--log=" + log,
                     "KEZBOARD.CFG"], cwd=bbs.door_dir, stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=TIMEOUT)
                self.assertEqual(door.returncode, 2, door.stderr)
                last = read_log(log)[-1][2]
                self.assertRegex(last, r"^end, exit code 2: --console=attach:")
                self.assertIn("the socket's directory %s %s" % (real, reason), last)
                os.unlink(log)

                code, said = self.attach(socket_path)
                self.assertEqual(code, 1, said)
                self.assertIn("%s is served by nobody (uid 65534" % socket_path, said)
                listed = subprocess.run([KEZBOARD, "attach", "--console-dir=" + directory],
                                        capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertIn("(not asked: served by nobody)", listed.stdout)
                # One connection each, and not a byte on either.
                self.assertEqual(self.received(server), ["received 0", "received 0"])

    def test_a_socket_served_by_this_user_gets_the_tools_hello(self):
        # The fake door records what it is sent: run as this user, it gets the hello at once.
        path = os.path.join(self.tmp, "node1.sock")
        server = self.fake_door(path, [])
        code, said = self.attach(path)
        self.assertEqual(code, 1)
        self.assertIn("did not answer", said)
        lines = self.received(server)
        self.assertEqual(len(lines), 1, lines)
        self.assertGreater(int(lines[0].split()[1]), 0)
