"""The version is set once, in CMakeLists.txt's project(): the tools'
--version (the C++ programs and the scripts kept beside them), the Python
module's __version__, the Debian package, the manual pages, the changelog's
latest entry and the page's package.json all give that version."""
import glob
import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("KKF_BUILD", os.path.join(ROOT, "build"))
VERSION = os.environ.get("KKF_CMAKE_VERSION")


def have(module):
    try:
        __import__(module)
        return True
    except ImportError:
        return False


class Version(unittest.TestCase):
    def test_the_cmake_version_is_project_s(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as cmake:
            stated = re.search(r"^project\(kkfprime VERSION (\S+)", cmake.read(), re.M).group(1)
        self.assertEqual(VERSION, stated)

    def test_the_tools_give_the_cmake_version(self):
        tools = [("kkfprime-report", os.environ.get("KKF_REPORT", os.path.join(BUILD, "scripts", "kkfprime-report")))]
        if have("xraydb") and have("numpy"):   # the script kkfprime-prepare needs them before it reads its options
            tools.append(("kkfprime-prepare",
                          os.environ.get("KKFPRIME_PREPARE", os.path.join(BUILD, "scripts", "kkfprime-prepare"))))
        tools += [(name, os.path.join(BUILD, name)) for name in ("kkfprime-prepare", "kkfprime-report")]
        for name, tool in tools:
            with self.subTest(tool=tool):
                done = subprocess.run([tool, "--version"], capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (0, f"{name} {VERSION}\n"), done.stderr)

    @unittest.skipUnless(have("kkfprime"), "the Python module is not built")
    def test_the_module_gives_the_cmake_version(self):
        import kkfprime
        self.assertEqual(kkfprime.__version__, VERSION)

    def test_the_package_and_the_manual_pages_give_the_cmake_version(self):
        with open(os.path.join(BUILD, "CPackConfig.cmake")) as config:
            self.assertIn(f'set(CPACK_PACKAGE_VERSION "{VERSION}")\n', config.read())
        pages = sorted(glob.glob(os.path.join(BUILD, "man", "*.1")))
        self.assertEqual([os.path.basename(page) for page in pages],
                         sorted(os.path.basename(page) for page in glob.glob(os.path.join(ROOT, "man", "*.1"))))
        for page in pages:
            with self.subTest(page=os.path.basename(page)):
                with open(page) as text:
                    heading = next(line for line in text if line.startswith(".TH "))
                self.assertIn(f'"kkfprime {VERSION}"', heading)

    def test_the_page_s_package_gives_the_cmake_version(self):
        with open(os.path.join(ROOT, "web", "package.json")) as package:
            self.assertEqual(json.load(package)["version"], VERSION)
        with open(os.path.join(ROOT, "web", "package-lock.json")) as lock:
            locked = json.load(lock)
        self.assertEqual((locked["version"], locked["packages"][""]["version"]), (VERSION, VERSION))

    def test_the_changelog_s_latest_entry_is_the_cmake_version(self):
        with open(os.path.join(ROOT, "packaging", "changelog")) as changelog:
            self.assertEqual(changelog.readline().split()[:2], ["kkfprime", f"({VERSION})"])


if __name__ == "__main__":
    if VERSION is None:
        sys.exit("KKF_CMAKE_VERSION is not set: CTest runs this test (ctest -R version)")
    unittest.main()
