"""The package kkfprime around its core: result_text against the program's files and writer, edge_points
against kkfprime-report, prepare_table against kkfprime-prepare, plot against the report's picture, the
arguments' types and the version."""
import importlib.metadata
import io
import json
import logging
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
import warnings

import numpy as np

import kkfprime
from test_module import WORKED, Folder, bits, program_text, table_text

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLE = os.environ["KKF_EXAMPLE"]                                                   # examples/fe-k-edge.dat
REPORT_PROGRAM = os.environ["KKF_REPORT_PROGRAM"]                                     # the C++ kkfprime-report
PREPARE_PROGRAM = os.environ["KKF_PREPARE_PROGRAM"]                                   # the C++ kkfprime-prepare
SCANS = os.path.join(ROOT, "tests", "data")                                # se-k-scan.dat, fe-k-table-end-scan.dat
SE_SCAN = os.path.join(SCANS, "se-k-scan.dat")
SOURCE_DATA = os.path.join(ROOT, "data", "chantler.dat")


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
        return kkfprime.edge_points(*self.rows, edge=7112, remote=140)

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
        summary = self.report()
        for error, element, points in [(ValueError, "Fe K", None), (ValueError, "Fe", summary),
                                       (TypeError, 26, summary), (ValueError, "Xx K", summary),
                                       (ValueError, "Fe Q", summary)]:
            with self.subTest(element=element):
                with self.assertRaises(error):
                    kkfprime.plot(energy, fp, fpp, points=points, element=element)

    def picture_commands(self, rows, *options):
        """The gnuplot commands of kkfprime-report --plot for these rows: a gnuplot on the PATH that keeps them."""
        with open(self.path("rows.out"), "wb") as result:
            result.write(kkfprime.result_text(*rows))
        os.makedirs(self.path("bin"), exist_ok=True)
        self.write("bin/gnuplot", '#!/bin/sh\ncat > "$KKF_GNUPLOT_COMMANDS"\n')
        os.chmod(self.path("bin/gnuplot"), 0o755)
        environment = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ.get("PATH", ""),
                           KKF_GNUPLOT_COMMANDS=self.path("commands.gp"))
        done = subprocess.run([REPORT_PROGRAM, self.path("rows.out"), *options, "--plot", self.path("rows.png")],
                              capture_output=True, text=True, env=environment, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("commands.gp")) as commands:
            return commands.read()

    def test_the_reports_picture(self):
        """Ranges, labels (text and place on the picture) and marks as kkfprime-report --plot draws them."""
        worked = kkfprime.transform([5.0, 12.0, 20.0, 26.0, 31.0], [1.0, 4.0, 3.0, 2.5, 2.5], 10.0, 38.0)
        cases = [("iron", self.rows, dict(edge=7112, remote=140), ["--edge", "7112", "--remote", "140"]),
                 ("iron, by its element", self.rows, dict(element="Fe K", remote=140),
                  ["--element", "Fe", "K", "--remote", "140"]),
                 ("iron, narrow window", self.rows, dict(edge=7125, window=6, remote=20),
                  ["--edge", "7125", "--window", "6", "--remote", "20"]),
                 ("worked example", worked, dict(edge=20, window=15, remote=5),
                  ["--edge", "20", "--window", "15", "--remote", "5"])]
        for what, rows, arguments, options in cases:
            with self.subTest(what):
                commands = self.picture_commands(rows, *options)
                figure = kkfprime.plot(*rows, points=kkfprime.edge_points(*rows, **arguments),
                                       element=arguments.get("element"))
                (ax,) = figure.axes
                # The report's title, but for the result file it names (the rows come from none here).
                title = re.search(r'^set title "(.*)"$', commands, re.MULTILINE).group(1)
                self.assertEqual(ax.get_title(), title.replace(" from rows.out", ""))
                ranges = re.findall(r"^set ([xy])range \[(\S+):(\S+)\]$", commands, re.MULTILINE)
                self.assertEqual([(axis, float(low), float(high)) for axis, low, high in ranges],
                                 [("x", *ax.get_xlim()), ("y", *ax.get_ylim())])
                expected = re.findall(r'^set label "(.*)" at screen (\S+), (\S+) left', commands, re.MULTILINE)
                width, height = figure.get_size_inches() * figure.dpi
                drawn = []
                for text in ax.texts:
                    x, y = text.get_transform().transform(text.get_position())
                    drawn.append((text.get_text(), x / width, y / height))
                self.assertEqual(len(drawn), 3)
                for (text, x, y), (report_text, report_x, report_y) in zip(drawn, expected):
                    self.assertEqual(text, report_text)
                    self.assertAlmostEqual(x, float(report_x), delta=1e-9)
                    self.assertAlmostEqual(y, float(report_y), delta=1e-9)
                arrows = re.findall(r"^set arrow from (\S+), graph 0", commands, re.MULTILINE)
                marks = [line.get_xdata()[0] for line in ax.get_lines() if line.get_gid()]
                self.assertEqual(marks, [float(at) for at in arrows])
                self.assertEqual((round(width), round(height)), (900, 560))

    def test_labels_do_not_overlap(self):
        """Drawn, each label clears the others and stays inside the picture, also where the marks crowd."""
        from matplotlib.backends.backend_agg import FigureCanvasAgg

        cases = [("iron", dict(edge=7112, remote=140)),
                 ("peak and inflection close", dict(edge=7125, window=6, remote=20)),
                 ("all three close", dict(edge=7120, window=8, remote=9))]
        for what, options in cases:
            with self.subTest(what):
                figure = kkfprime.plot(*self.rows, points=kkfprime.edge_points(*self.rows, **options))
                canvas = FigureCanvasAgg(figure)
                canvas.draw()
                renderer = canvas.get_renderer()
                picture = figure.bbox
                boxes = [text.get_bbox_patch().get_window_extent(renderer) for text in figure.axes[0].texts]
                self.assertEqual(len(boxes), 3)
                for k, box in enumerate(boxes):
                    self.assertTrue(picture.x0 <= box.x0 and box.x1 <= picture.x1 and
                                    picture.y0 <= box.y0 and box.y1 <= picture.y1, what)
                    for other in boxes[k + 1:]:
                        self.assertFalse(box.overlaps(other), f"{what}: {box} overlaps {other}")

    def test_importing_the_package_leaves_matplotlib_alone(self):
        script = "import sys, kkfprime\nprint('matplotlib' in sys.modules)\n"
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "False\n", ""))


def report_json(test, rows, *options):
    """kkfprime-report --json (the C++ program) on the result file of these rows, and its warnings."""
    with open(test.path("rows.out"), "wb") as result:
        result.write(kkfprime.result_text(*rows))
    done = subprocess.run([REPORT_PROGRAM, test.path("rows.out"), *options, "--json"], capture_output=True,
                          text=True, timeout=60, env=dict(os.environ, KKFPRIME_DATA=SOURCE_DATA))
    test.assertEqual(done.returncode, 0, done.stderr)
    warnings_given = [line.removeprefix("kkfprime-report: warning: ") for line in done.stderr.splitlines()]
    return json.loads(done.stdout), warnings_given


class EdgePoints(Folder):
    def setUp(self):
        super().setUp()
        shutil.copy(EXAMPLE, self.path("fe.dat"))
        self.write("worked.dat", WORKED)

    def rows(self, name, first, last):
        return kkfprime.transform(*kkfprime.read_spectrum(self.path(name)), first, last)

    def test_equal_to_the_reports_json(self):
        iron = self.rows("fe.dat", 6962.0, 7262.0)
        cases = [
            (iron, dict(edge=7112), ["--edge", "7112"]),
            (iron, dict(edge=7112.0, window=10.0, remote=140.0),
             ["--edge", "7112", "--window", "10", "--remote", "140"]),
            (iron, dict(element="Fe K"), ["--element", "Fe", "K"]),
            (iron, dict(element=("fe", "k"), window=0, remote=np.float64(-100)),
             ["--element", "fe", "k", "--window", "0", "--remote", "-100"]),
            (iron, dict(edge=7130.5, window=0.5, remote=131.5), ["--edge", "7130.5", "--window", "0.5", "--remote",
                                                                 "131.5"]),
            (iron, dict(edge=np.int32(6970), window=12), ["--edge", "6970", "--window", "12"]),
            (self.rows("fe.dat", 7000.0, 7500.25), dict(edge=7112, remote=388), ["--edge", "7112", "--remote", "388"]),
            (self.rows("worked.dat", 10.0, 38.0), dict(edge=20, window=15, remote=5),
             ["--edge", "20", "--window", "15", "--remote", "5"]),
        ]
        for rows, arguments, options in cases:
            with self.subTest(options=options):
                expected, given = report_json(self, rows, *options)
                summary = kkfprime.edge_points(*rows, **arguments)
                self.assertIsNone(summary["file"])
                self.assertEqual(expected.pop("file"), self.path("rows.out"))
                del summary["file"]
                self.assertEqual(summary, expected)
                self.assertEqual(summary["warnings"], given)
        self.assertNotEqual(kkfprime.edge_points(*iron, edge=7130.5, window=0.5)["warnings"], [])

    def test_a_result_files_columns(self):
        """Columns read from a result file give the report's summary of that file."""
        iron = self.rows("fe.dat", 7050.0, 7300.0)
        expected, _ = report_json(self, iron, "--edge", "7112")
        columns = np.loadtxt(self.path("rows.out"), unpack=True)
        summary = kkfprime.edge_points(*columns, edge=7112)
        del expected["file"], summary["file"]
        self.assertEqual(summary, expected)

    def test_refusals(self):
        energy, fp, fpp = self.rows("fe.dat", 6962.0, 7262.0)
        rows = (energy, fp, fpp)
        falling = (energy[::-1], fp, fpp)
        cases = [
            (ValueError, rows, dict(), "either as edge"),
            (ValueError, rows, dict(edge=7112, element="Fe K"), "either as edge"),
            (TypeError, rows, dict(edge="7112"), "edge must be a real number"),
            (TypeError, rows, dict(edge=True), "edge must be a real number"),
            (TypeError, rows, dict(edge=7112, window=None), "window must be a real number"),
            (ValueError, rows, dict(edge=float("nan")), "edge must be a finite number"),
            (ValueError, rows, dict(edge=7112, remote=float("inf")), "remote must be a finite number"),
            (ValueError, rows, dict(edge=7112, window=-1), "window must not be negative"),
            (TypeError, rows, dict(element=26), "element must be a str"),
            (TypeError, rows, dict(element=("Fe", 1)), "must be a str"),
            (ValueError, rows, dict(element="Fe"), "element must name an element and its edge"),
            (ValueError, rows, dict(element="Fe K L3"), "element must name an element and its edge"),
            (ValueError, rows, dict(element="Xx K"), "unknown element 'Xx'"),
            (ValueError, rows, dict(element="Fe M9"), "Fe has no M9 edge; its edges are K, L1"),
            (ValueError, rows, dict(element="Cf K"), "Chantler's tabulation covers Z = 1 to 92"),
            (ValueError, rows, dict(edge=5000), "no row within 4970.0 to 5030.0 eV"),
            (ValueError, rows, dict(edge=7112, remote=400), "the remote energy 7512.0 eV lies outside"),
            (ValueError, falling, dict(edge=7112),
             "rows:2: energy 7261.500000000000000 does not rise above 7262.0 of line 1"),
            (ValueError, (energy, fp[:-1], fpp), dict(edge=7112), "differ in length"),
            (ValueError, (energy, np.where(energy == 7100.0, np.nan, fp), fpp), dict(edge=7112), "NaN or infinity"),
            (ValueError, ([], [], []), dict(edge=7112), "there is no row"),
            (ValueError, (energy[None, :], fp[None, :], fpp[None, :]), dict(edge=7112), "1-D"),
        ]
        for error, columns, arguments, message in cases:
            with self.subTest(arguments=arguments, message=message):
                with self.assertRaises(error) as raised:
                    kkfprime.edge_points(*columns, **arguments)
                self.assertIn(message, str(raised.exception))

    def test_the_element_data_file(self):
        """The package carries the data file; KKFPRIME_DATA names another, and a bad one is kkfprime.Error."""
        with open(kkfprime.element_data_file(), "rb") as carried, open(SOURCE_DATA, "rb") as source:
            self.assertEqual(carried.read(), source.read())
        self.write("bad.dat", "not element data\n")
        rows = self.rows("fe.dat", 6962.0, 7262.0)
        for named, error in [(self.path("bad.dat"), kkfprime.Error), (self.path("missing.dat"), kkfprime.Error)]:
            with self.subTest(named=named):
                saved = os.environ.get("KKFPRIME_DATA")
                os.environ["KKFPRIME_DATA"] = named
                try:
                    self.assertEqual(kkfprime.element_data_file(), named)
                    with self.assertRaises(error) as raised:
                        kkfprime.edge_points(*rows, element="Fe K")
                    self.assertIn(os.path.basename(named), str(raised.exception))
                finally:
                    if saved is None:
                        del os.environ["KKFPRIME_DATA"]
                    else:
                        os.environ["KKFPRIME_DATA"] = saved


def program_table(test, element, edge, *options):
    """The table kkfprime-prepare writes for these arguments, its numbers read back, and its warnings."""
    done = subprocess.run([PREPARE_PROGRAM, element, edge, "-o", test.path("table.dat"), "--force", *options],
                          capture_output=True, text=True, timeout=120, env=dict(os.environ, KKFPRIME_DATA=SOURCE_DATA))
    test.assertEqual(done.returncode, 0, done.stderr)
    with open(test.path("table.dat")) as table:
        count = int(table.readline())
        energy, fpp = np.loadtxt(table, unpack=True, ndmin=2)
    test.assertEqual(len(energy), count)
    notes = [line.replace(test.path("table.dat") + ":", "the table:") for line in done.stdout.splitlines()]
    return energy, fpp, done.stderr.splitlines(), notes


class PrepareTable(Folder):
    def assert_programs_table(self, names, arguments, options):
        expected_energy, expected_fpp, expected_warnings, expected_notes = program_table(self, *names, *options)
        with warnings.catch_warnings(record=True) as caught, self.assertLogs("kkfprime", level="INFO") as logged:
            warnings.simplefilter("always")
            energy, fpp = kkfprime.prepare_table(*names, **arguments)
        # What the program prints comes to the logger "kkfprime", the table file named "the table".
        self.assertEqual([record.getMessage() for record in logged.records], expected_notes)
        self.assertTrue(all(record.levelno == logging.INFO for record in logged.records))
        self.assertEqual(energy.tobytes(), expected_energy.tobytes())
        self.assertEqual(fpp.tobytes(), expected_fpp.tobytes())
        self.assertEqual([str(warning.message) for warning in caught], expected_warnings)
        self.assertTrue(all(warning.category is UserWarning for warning in caught))
        return expected_warnings

    def test_equal_to_the_programs_table(self):
        cases = [(("Fe", "K"), {}, []),
                 (("se", "K"), dict(to=4), ["--to", "4"]),
                 (("Gd", "L3"), dict(to=10), ["--to", "10"]),
                 (("Gd", "L3"), dict(to=np.float32(4.0)), ["--to", "4"]),
                 (("U", "l3"), dict(to=2), ["--to", "2"]),
                 (("H", "K"), dict(to=1e5), ["--to", "100000"])]
        for names, arguments, options in cases:
            with self.subTest(names=names, options=options):
                self.assert_programs_table(names, arguments, options)

    def test_a_measured_scan(self):
        """Spliced in, normalised or as measured, with the fit's options: the program's table and warnings."""
        se = os.path.join(SCANS, "se-k-scan.dat")
        fe = os.path.join(SCANS, "fe-k-table-end-scan.dat")
        cases = [
            (("Se", "K"), dict(measured=se, normalise=True, to=4), ["--measured", se, "--normalise", "--to", "4"]),
            (("Se", "K"), dict(measured=pathlib.Path(se), to=4), ["--measured", se, "--to", "4"]),
            (("Se", "K"), dict(measured=se, normalise=True, to=4, pre_edge=(12620, 12640.5), post_edge=10),
             ["--measured", se, "--normalise", "--to", "4", "--pre-edge-window", "12620:12640.5", "--post-edge", "10"]),
            (("Se", "K"), dict(measured=se, normalise=True, to=4, edge_energy=12660, pre_edge=20.0),
             ["--measured", se, "--normalise", "--to", "4", "--edge", "12660", "--pre-edge", "20"]),
            (("Fe", "K"), dict(measured=fe, to=2), ["--measured", fe, "--to", "2"]),
        ]
        for names, arguments, options in cases:
            with self.subTest(options=options):
                self.assert_programs_table(names, arguments, options)

    def test_a_measured_scan_as_arrays(self):
        """A pair of arrays gives the table of the scan file holding those numbers; its lines are 'measured'."""
        energy, value = np.loadtxt(os.path.join(SCANS, "se-k-scan.dat"), skiprows=2, unpack=True)
        self.write("scan.dat", "".join(f"{e!r} {v!r}\n" for e, v in zip(energy.tolist(), value.tolist())))
        for measured in [(energy, value), [energy.tolist(), value.astype(np.int64)]]:
            with self.subTest(type=type(measured[1]).__name__):
                given = self.assert_programs_table(("Se", "K"), dict(measured=measured, normalise=True, to=4),
                                                   ["--measured", self.path("scan.dat"), "--normalise", "--to", "4"])
        self.assertEqual(given, [])
        falling = (energy[::-1], value)
        with self.assertRaises(ValueError) as raised:
            kkfprime.prepare_table("Se", "K", measured=falling, to=4)
        self.assertTrue(str(raised.exception).startswith("measured:2: "), str(raised.exception))

    def test_the_table_transforms_as_its_file(self):
        """transform on the table gives the program's rows for the file kkfprime-prepare wrote."""
        energy, fpp = kkfprime.prepare_table("Fe", "K", to=2)
        program_table(self, "Fe", "K", "--to", "2")
        rows = kkfprime.transform(energy, fpp, 7100.0, 7120.0)
        self.assertEqual(kkfprime.result_text(*rows),
                         self.program_rows("table.dat", 7100.0 - 9.5, 7120.0 - 9.5).encode("ascii"))

    def test_refusals(self):
        cases = [
            (TypeError, ("Fe", None), dict(), "edge must be a str"),
            (TypeError, (26, "K"), dict(), "element must be a str"),
            (TypeError, ("Fe", "K"), dict(to="4"), "to must be a real number"),
            (ValueError, ("Fe", "K"), dict(to=float("inf")), "to must be a finite number"),
            (ValueError, ("Xx", "K"), dict(), "unknown element 'Xx'"),
            (ValueError, ("Fe", "M9"), dict(), "Fe has no M9 edge"),
            (ValueError, ("Cf", "K"), dict(), "Chantler's tabulation covers Z = 1 to 92"),
            (ValueError, ("Fe", "K"), dict(to=1.00001), "ends the table at"),
            (ValueError, ("Be", "L2"), dict(), "lies below kkfprime's grid"),
            (ValueError, ("Fe", "K"), dict(to=-2), "to must be a positive number"),
            (ValueError, ("Se", "K"), dict(normalise=True), "normalise needs a measured scan"),
            (TypeError, ("Se", "K"), dict(measured=SE_SCAN, normalise="yes"), "normalise must be a bool"),
            (ValueError, ("Se", "K"), dict(measured=SE_SCAN, pre_edge=20), "pre_edge places the normalisation's fit"),
            (ValueError, ("Se", "K"), dict(measured=SE_SCAN, edge_energy=12660), "needs normalise=True"),
            (ValueError, ("Se", "K"), dict(measured=SE_SCAN, normalise=True, pre_edge=(12640, 12620)),
             "is not a window LOW:HIGH"),
            (ValueError, ("Se", "K"), dict(measured=SE_SCAN, normalise=True, post_edge=0), "must be a positive number"),
            (ValueError, ("Se", "K"), dict(measured=SE_SCAN, normalise=True, pre_edge=(1, 2, 3)), "a pair (low, high)"),
            (FileNotFoundError, ("Se", "K"), dict(measured="missing-scan.dat"), "missing-scan.dat"),
            (ValueError, ("Se", "K"), dict(measured=([12618.0, 12619.0], [1.0])), "differ in length"),
            (ValueError, ("Se", "K"), dict(measured=([12618.0, float("nan")], [1.0, 2.0])), "measured:2:"),
            (ValueError, ("Fe", "K"), dict(measured=SE_SCAN, to=1.5), "lies outside the table's"),
            # The remedy a refusal names is an argument of prepare_table, not the program's option.
            (ValueError, ("Fe", "K"), dict(to=1.00001), "to=1.00001 ends the table at"),
            (ValueError, ("Se", "K"), dict(measured=SE_SCAN, normalise=True, pre_edge=(12620, 12621.5)),
             "pre_edge=(12618, 12653) in place of pre_edge=(12620.0, 12621.5) takes the 36 points"),
            (ValueError, ("Se", "K"), dict(measured=SE_SCAN, normalise=True, post_edge=1),
             "post_edge=(12667, 12703) in place of post_edge=1 takes the 37 points"),
        ]
        for error, names, arguments, message in cases:
            with self.subTest(names=names, arguments=arguments):
                with self.assertRaises(error) as raised:
                    kkfprime.prepare_table(*names, **arguments)
                self.assertIn(message, str(raised.exception))
                self.assertNotIn("--", str(raised.exception))


    def test_a_file_name_like_an_option_stays_as_it_is(self):
        """Only the options a refusal suggests become arguments, not a scan's name that looks like one."""
        self.write("scan --to 4.dat", "12618.0 1.0\n12619.0 x\n")
        with self.assertRaises(ValueError) as raised:
            kkfprime.prepare_table("Se", "K", measured=self.path("scan --to 4.dat"), to=4)
        self.assertIn("scan --to 4.dat:2: 'x' is not a number", str(raised.exception))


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
