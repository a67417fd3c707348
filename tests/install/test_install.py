"""Installing the door as a sysop does: a build without the test tools, `cmake --install` into a
prefix, and the Debian package (its files, its control fields, installed into a scratch root).

The door is built a second time for this, into a scratch directory, with the source tree as
it stands (env KEZ_SOURCE).
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from kezlib import REPO, Bbs, Terminal  # noqa: E402

VERSION = os.environ.get("KEZ_VERSION", "")
JOBS = "4"


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(argv), result.returncode,
                                                       result.stdout[-3000:], result.stderr[-3000:]))
    return result


# What the package installs: every file and directory below /usr.
PACKAGE_FILES = {
    "usr/bin/kezboard",
    "usr/share/man/man1/kezboard.1.gz",
    "usr/share/doc/kezboard/README.md",
    "usr/share/doc/kezboard/copyright",
    "usr/share/doc/kezboard/changelog.gz",
    "usr/share/doc/kezboard/sample/BBS/DOOR.SYS",
    "usr/share/doc/kezboard/sample/BBS/SYSDAT1.DAT",
    "usr/share/doc/kezboard/sample/DOORS/KEZBOARD/KEZBOARD.CFG",
    "usr/share/doc/kezboard/sample/DOORS/KEZBOARD/KEZBOARD.LST",
}
PACKAGE_DIRECTORIES = {
    "usr", "usr/bin", "usr/share", "usr/share/man", "usr/share/man/man1", "usr/share/doc",
    "usr/share/doc/kezboard", "usr/share/doc/kezboard/sample",
    "usr/share/doc/kezboard/sample/BBS", "usr/share/doc/kezboard/sample/BBS/DISPLAY",
    "usr/share/doc/kezboard/sample/DOORS", "usr/share/doc/kezboard/sample/DOORS/KEZBOARD",
}


class Install(unittest.TestCase):
    """One build serves every test of the class: configured without GoogleTest, as on a
    machine that has only the compiler, CMake, pkg-config and ncurses."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kez-install-")
        cls.build = os.path.join(cls.tmp, "build")
        cls.configure = run(["cmake", "-S", REPO, "-B", cls.build,
                             "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"])
        cls.package = None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def cache(self, name):
        with open(os.path.join(self.build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
        return None

    def make_package(self):
        if Install.package is None:
            run(["cmake", "--build", self.build, "-j" + JOBS, "--target", "package"])
            debs = [n for n in os.listdir(self.build) if n.startswith("kezboard_") and n.endswith(".deb")]
            self.assertEqual(len(debs), 1, debs)
            Install.package = os.path.join(self.build, debs[0])
        return Install.package

    def test_install_without_the_test_tools_runs_the_sample(self):
        # The configure step passed with GoogleTest ruled out: nothing asked for it.
        self.assertEqual(self.cache("BUILD_TESTING"), "OFF")
        run(["cmake", "--build", self.build, "-j" + JOBS, "--target", "kezboard"])
        prefix = os.path.join(self.tmp, "prefix")
        run(["cmake", "--install", self.build, "--prefix", prefix])

        door = os.path.join(prefix, "bin", "kezboard")
        self.assertTrue(os.access(door, os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "man", "man1", "kezboard.1")))
        doc = os.path.join(prefix, "share", "doc", "kezboard")
        with open(os.path.join(doc, "README.md")) as f, open(os.path.join(REPO, "README.md")) as g:
            self.assertEqual(f.read(), g.read())
        self.assertEqual(run([door, "--version"]).stdout, "kezboard (Kez Board List) %s\n" % VERSION)

        # The sample as the README tells a sysop to try it: copied out of the documentation.
        sample = os.path.join(self.tmp, "sample")
        shutil.copytree(os.path.join(doc, "sample"), sample)
        with Terminal() as term:
            term.start(Bbs(sample), ["KEZBOARD.CFG"], program=door)
            term.wait_for("Command Me:")
            self.assertIn("<M>ake Bulletins", "\n".join(term.screen()))  # the sample's sysop
            term.keys("q")
            self.assertEqual(term.wait_exit(), 0)

    def test_package_files_and_control_fields(self):
        deb = self.make_package()
        self.assertEqual(os.path.basename(deb), "kezboard_%s_%s.deb" % (
            VERSION, run(["dpkg", "--print-architecture"]).stdout.strip()))

        listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
        entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, name = line.split(None, 5)
            entries[name.lstrip("./").rstrip("/")] = (mode, owner)
        self.assertEqual(set(entries), PACKAGE_FILES | PACKAGE_DIRECTORIES)
        for name, (mode, owner) in entries.items():
            self.assertEqual(owner, "root/root", name)
            expected = "drwxr-xr-x" if name in PACKAGE_DIRECTORIES else (
                "-rwxr-xr-x" if name == "usr/bin/kezboard" else "-rw-r--r--")
            self.assertEqual(mode, expected, name)

        fields = {}
        for line in run(["dpkg-deb", "-f", deb]).stdout.splitlines():
            if line and not line.startswith(" "):
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        self.assertEqual(fields["Package"], "kezboard")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Section"], "misc")
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        depends = [d.split()[0] for d in fields["Depends"].split(",")]
        for library in ("libc6", "libncursesw6"):
            self.assertIn(library, depends)
        self.assertNotIn("libstdc++6", depends)  # linked into the door

        # The manual page in the package is the build's, compressed.
        unpacked = os.path.join(self.tmp, "unpacked")
        run(["dpkg-deb", "-x", deb, unpacked])
        with gzip.open(os.path.join(unpacked, "usr/share/man/man1/kezboard.1.gz"), "rt") as f, \
                open(os.path.join(self.build, "kezboard.1")) as g:
            self.assertEqual(f.read(), g.read())
        with gzip.open(os.path.join(unpacked, "usr/share/doc/kezboard/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("kezboard (%s) " % VERSION))

    def test_lintian_finds_no_errors(self):
        if not shutil.which("lintian"):
            self.skipTest("no lintian (scripts/install-deps installs it)")
        deb = self.make_package()
        result = subprocess.run(["lintian", deb], capture_output=True, text=True, timeout=300)
        self.assertIn(result.returncode, (0, 1), result.stderr)  # 1: tags of errors found
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout)

    def test_package_installs_into_a_root(self):
        deb = self.make_package()
        root = os.path.join(self.tmp, "root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        # The scratch root has none of the libraries the package depends on: the host's serve.
        run(["dpkg", "--root=" + root, "--force-depends", "--force-not-root",
             "--force-script-chrootless", "-i", deb])
        status = run(["dpkg-query", "--admindir=" + admin, "-W", "-f=${Status} ${Version}", "kezboard"])
        self.assertEqual(status.stdout, "install ok installed " + VERSION)
        door = os.path.join(root, "usr", "bin", "kezboard")
        self.assertEqual(run([door, "--version"]).stdout, "kezboard (Kez Board List) %s\n" % VERSION)
        listed = run(["dpkg-query", "--admindir=" + admin, "-L", "kezboard"]).stdout.split()
        self.assertIn("/usr/share/man/man1/kezboard.1.gz", listed)
        run(["dpkg", "--root=" + root, "--force-depends", "--force-not-root",
             "--force-script-chrootless", "--purge", "kezboard"])
        self.assertFalse(os.path.exists(door))


if __name__ == "__main__":
    unittest.main()
