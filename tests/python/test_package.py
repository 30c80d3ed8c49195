"""The package kkfprime around its core: result_text against the program's files and writer, plot, the
arguments' types and the version."""
import importlib.metadata
import io
import json
import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import sys
import threading
import unittest

import numpy as np

import kkfprime
from test_module import WORKED, Folder, bits, program_text, table_text

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLE = os.environ["KKF_EXAMPLE"]                                                   # examples/fe-k-edge.dat
REPORT = os.environ.get("KKF_REPORT", os.path.join(ROOT, "scripts", "kkfprime-report"))


def from_bits(value):
    return struct.unpack("<d", struct.pack("<Q", value))[0]


def random_table(generator):
    """A table of 2 to 30 rising energies below 60 eV and f'' values, and a range of rows it fills."""
    count = generator.randint(2, 30)
    energy = sorted(round(generator.uniform(1.0, 60.0), generator.choice([1, 3, 9])) for _ in range(count))
    fpp = [generator.choice([0.0, generator.uniform(-5, 50), generator.uniform(0, 1e-3)]) for _ in range(count)]
    last_filled = 2 * int(energy[-1]) - 5
    if last_filled < 1:
        energy[-1], last_filled = 12.0, 19
    first_row = generator.randint(1, last_filled)
    last_row = min(first_row + generator.randint(0, 40), last_filled)
    return energy, fpp, 9.5 + first_row / 2, 9.5 + last_row / 2


class ResultText(Folder):
    def program_file(self, name, first, last):
        return self.program_rows(name, first - 9.5, last - 9.5).encode("ascii")

    def test_the_programs_result_files(self):
        shutil.copy(EXAMPLE, self.path("fe.dat"))
        self.write("worked.dat", WORKED)
        for name, first, last in [("worked.dat", 10.0, 38.0), ("fe.dat", 6962.0, 7262.0)]:
            with self.subTest(name):
                rows = kkfprime.transform(*kkfprime.read_spectrum(self.path(name)), first, last)
                text = kkfprime.result_text(*rows)
                self.assertEqual(text, self.program_file(name, first, last))
                self.assertEqual(len(text), 77 * len(rows[0]))
                self.assertTrue(all(len(line) == 77 and line.endswith(b"\r\n")
                                    for line in text.splitlines(keepends=True)))

    def test_random_tables_against_the_program(self):
        generator = random.Random(20261213)
        for case in range(25):
            energy, fpp, first, last = random_table(generator)
            name = f"random{case}.dat"
            self.write(name, table_text(energy, fpp))
            with self.subTest(case=case):
                rows = kkfprime.transform(energy, fpp, first, last)
                self.assertEqual(kkfprime.result_text(*rows), self.program_file(name, first, last))

    def test_random_values_against_the_writer(self):
        """Values no table of the program gives easily: huge, tiny, subnormal, negative zero, any bits."""
        generator = random.Random(4711)
        specials = [0.0, -0.0, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308, 1e-5, 0.1, 1e16,
                    123456789.5, -9.999999999999999e22]
        values = specials + [from_bits(generator.getrandbits(63) | (generator.getrandbits(1) << 63))
                             for _ in range(400)]
        values = [v for v in values if np.isfinite(v)]
        count = len(values) // 3
        rows = [np.array(values[k * count:(k + 1) * count]) for k in range(3)]
        self.assertEqual(kkfprime.result_text(*rows).decode("ascii"), program_text(rows))

    def test_any_real_dtype_is_taken_as_64_bit(self):
        as_given = kkfprime.result_text(np.array([10, 11], dtype=np.int32), np.array([-1.5, 0.25], dtype=np.float32),
                                        [3, 4])
        self.assertEqual(as_given, kkfprime.result_text([10.0, 11.0], [-1.5, 0.25], [3.0, 4.0]))

    def test_no_row_gives_no_byte(self):
        self.assertEqual(kkfprime.result_text([], [], []), b"")

    def test_refusals(self):
        cases = [
            ("different lengths", ([10.0, 10.5], [1.0], [2.0, 3.0])),
            ("a 2-D column", ([[10.0]], [[1.0]], [[2.0]])),
            ("a NaN", ([10.0, 10.5], [1.0, float("nan")], [2.0, 3.0])),
            ("an infinity", ([float("-inf")], [1.0], [2.0])),
        ]
        for what, columns in cases:
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    kkfprime.result_text(*columns)

    def test_reading_and_writing_from_several_threads_at_once(self):
        """The reader and the writer share the unit table: statements of two threads must not mix."""
        shutil.copy(EXAMPLE, self.path("fe.dat"))
        energy, fpp = kkfprime.read_spectrum(self.path("fe.dat"))
        rows = kkfprime.transform(energy, fpp, 6962.0, 7262.0)
        expected = kkfprime.result_text(*rows)
        failures = []
        start = threading.Barrier(3)

        def run(name, call, check):
            start.wait()
            for _ in range(40):
                try:
                    if not check(call()):
                        failures.append(f"{name}: other values")
                except kkfprime.Error as error:
                    failures.append(f"{name}: {error}")

        calls = [("result_text", lambda: kkfprime.result_text(*rows), lambda text: text == expected)] * 2 + [
            ("read_spectrum", lambda: kkfprime.read_spectrum(self.path("fe.dat")),
             lambda table: table[1].tobytes() == fpp.tobytes())]
        workers = [threading.Thread(target=run, args=call) for call in calls]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        self.assertEqual(failures, [])


class Arguments(Folder):
    def test_paths(self):
        class Place:
            def __init__(self, path):
                self.path = path

            def __fspath__(self):
                return self.path

        self.write("worked.dat", WORKED)
        odd = os.path.join(os.fsencode(self.folder), b"t\xffble \xc3\xa9.dat")  # not UTF-8, a blank, an accent
        shutil.copy(self.path("worked.dat"), odd)
        for path in [self.path("worked.dat"), pathlib.Path(self.path("worked.dat")), Place(self.path("worked.dat")),
                     os.fsencode(self.path("worked.dat")), odd, Place(odd)]:
            with self.subTest(path=path):
                self.assertEqual(kkfprime.read_spectrum(path)[0].tolist(), [5.0, 12.0, 20.0, 26.0, 31.0])
        for path in [None, 3, ["worked.dat"]]:
            with self.subTest(path=path):
                with self.assertRaises(TypeError):
                    kkfprime.read_spectrum(path)
        with self.assertRaises(FileNotFoundError):
            kkfprime.read_spectrum(pathlib.Path(self.path("missing.dat")))

    def test_threads(self):
        table = ([5.0, 12.0, 20.0, 26.0, 31.0], [1.0, 4.0, 3.0, 2.5, 2.5], 10.0, 38.0)
        one = kkfprime.transform(*table, threads=1)[1].tobytes()
        for threads in [2, np.int64(3), np.uint8(1), 2**70]:
            with self.subTest(threads=threads):
                self.assertEqual(kkfprime.transform(*table, threads=threads)[1].tobytes(), one)
        for threads in [True, False, 2.0, np.float64(2.0), "2", np.bool_(True), [2]]:
            with self.subTest(threads=threads):
                with self.assertRaises(TypeError) as raised:
                    kkfprime.transform(*table, threads=threads)
                self.assertIn("threads must be an int", str(raised.exception))
        for threads in [0, -1, -2**70, np.int64(0)]:
            with self.subTest(threads=threads):
                with self.assertRaises(ValueError):
                    kkfprime.transform(*table, threads=threads)


class Plot(Folder):
    def setUp(self):
        super().setUp()
        try:
            import matplotlib.figure  # noqa: F401
        except ImportError:
            self.skipTest("needs matplotlib (Debian's python3-matplotlib)")
        shutil.copy(EXAMPLE, self.path("fe.dat"))
        self.rows = kkfprime.transform(*kkfprime.read_spectrum(self.path("fe.dat")), 6962.0, 7262.0)

    def report(self):
        """kkfprime-report --json on the program's own result file for these rows."""
        with open(self.path("fe.out"), "wb") as result:
            result.write(kkfprime.result_text(*self.rows))
        done = subprocess.run([sys.executable, REPORT, self.path("fe.out"), "--edge", "7112", "--remote", "140",
                               "--json"], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def assert_curves(self, ax):
        curves = {line.get_label(): line for line in ax.get_lines() if not line.get_label().startswith("_")}
        self.assertEqual(sorted(curves), ["f'", "f''"])
        for label, column in [("f'", self.rows[1]), ("f''", self.rows[2])]:
            self.assertEqual(np.asarray(curves[label].get_xdata()).tobytes(), self.rows[0].tobytes())
            self.assertEqual(np.asarray(curves[label].get_ydata()).tobytes(), column.tobytes())
        self.assertEqual((ax.get_xlabel(), ax.get_ylabel()), ("Energy (eV)", "electrons"))
        self.assertEqual([text.get_text() for text in ax.get_legend().get_texts()], ["f'", "f''"])

    def test_curves_and_the_reports_points(self):
        from matplotlib.figure import Figure

        summary = self.report()
        figure = kkfprime.plot(*self.rows, points=summary)
        self.assertIsInstance(figure, Figure)
        (ax,) = figure.axes
        self.assert_curves(ax)
        marks = {line.get_gid(): line.get_xdata()[0] for line in ax.get_lines() if line.get_gid()}
        expected = {f"mark {point['name']}": point["energy"] for point in summary["points"]}
        self.assertEqual(marks, expected)
        self.assertEqual(sorted(marks.values()), [7112.5, 7130.5, 7252.0])
        labels = sorted(text.get_text().strip() for text in ax.texts)
        self.assertEqual(labels, ["inflection 7112.5 eV", "peak 7130.5 eV", "remote 7252.0 eV"])
        self.assertEqual(ax.get_title(), "edge at 7112 eV: f' and f''")
        picture = io.BytesIO()
        figure.savefig(picture, format="png")
        self.assertTrue(picture.getvalue().startswith(b"\x89PNG\r\n\x1a\n"))

    def test_into_the_callers_axes(self):
        from matplotlib.figure import Figure

        figure = Figure()
        left, right = figure.subplots(1, 2)
        self.assertIs(kkfprime.plot(*self.rows, ax=right), figure)
        self.assert_curves(right)
        self.assertEqual(len(left.get_lines()), 0)
        self.assertEqual([line for line in right.get_lines() if line.get_gid()], [])

    def test_refusals(self):
        energy, fp, fpp = self.rows
        cases = [
            (ValueError, (energy, fp[:-1], fpp), None),
            (ValueError, ([], [], []), None),
            (ValueError, (energy[None, :], fp[None, :], fpp[None, :]), None),
            (TypeError, (energy, fp, fpp), [{"name": "peak", "energy": 7130.5}]),
            (TypeError, (energy, fp, fpp), {"edge": 7112.0}),
            (ValueError, (energy, fp, fpp), {"points": [{"name": "peak"}]}),
            (ValueError, (energy, fp, fpp), {"points": [{"name": "peak", "energy": float("nan")}]}),
        ]
        for error, columns, points in cases:
            with self.subTest(error=error.__name__, points=points):
                with self.assertRaises(error):
                    kkfprime.plot(*columns, points=points)

    def test_importing_the_package_leaves_matplotlib_alone(self):
        script = "import sys, kkfprime\nprint('matplotlib' in sys.modules)\n"
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "False\n", ""))


class Version(unittest.TestCase):
    def test_one_version(self):
        """__version__ is CMake's project version, and pip's too where pip installed the package."""
        with open(os.path.join(ROOT, "CMakeLists.txt")) as cmake:
            project = re.search(r"^project\(kkfprime VERSION ([0-9.]+)", cmake.read(), re.MULTILINE)
        self.assertEqual(kkfprime.__version__, project.group(1))
        try:
            installed = importlib.metadata.version("kkfprime")
        except importlib.metadata.PackageNotFoundError:
            return  # a build tree or Debian's package: no pip metadata
        self.assertEqual(installed, kkfprime.__version__)


if __name__ == "__main__":
    unittest.main()
