"""kkfprime-report: the three points, ties, warnings and refusals, on small result files.

The script runs as KKF_REPORT names it; test_report_cpp.py runs the same cases (all but Layout,
which loads the script as a module) against the C++ program."""
import importlib.machinery
import importlib.util
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REPORT = os.environ.get("KKF_REPORT", os.path.join(ROOT, "build", "scripts", "kkfprime-report"))
PREPARE = os.environ.get("KKFPRIME_PREPARE", os.path.join(ROOT, "build", "scripts", "kkfprime-prepare"))
KKFPRIME = os.environ.get("KKFPRIME", os.path.join(ROOT, "build", "kkfprime"))


def row(energy, fp, fpp):
    """One result row as the program writes it."""
    return f"{energy:25.15f}{fp:25.15f}{fpp:25.15f}\r\n"


class ReportCase(unittest.TestCase):
    # How to run the program under test; test_report_cpp.py runs the C++ program itself.
    command = [sys.executable, REPORT]

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kkfprime-report-")
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, rows, name="result.out"):
        path = os.path.join(self.folder, name)
        if isinstance(rows, bytes):
            with open(path, "wb") as stream:
                stream.write(rows)
            return path
        with open(path, "w", newline="") as stream:
            stream.write("".join(rows) if isinstance(rows, list) else rows)
        return path

    def run_report(self, *arguments, **options):
        """The program's run on these arguments; `options` (cwd, env) go to subprocess.run."""
        return subprocess.run([*self.command, *arguments], capture_output=True, text=True, timeout=60, **options)

    def summary(self, path, *options):
        done = self.run_report(path, "--json", *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout), done.stderr


# Energies 90 .. 130 eV in 1 eV steps around an edge at 110 eV: f'' rises to
# a peak at 113 eV, f' has its least value at 109 eV.
def edge_rows(peak_ties=False):
    rows = []
    for energy in range(90, 131):
        fp = abs(energy - 109) * 0.25 - 1.0
        fpp = 4.0 - abs(energy - 113) * 0.1 if energy >= 105 else 0.5
        if peak_ties and energy == 117:
            fpp = 4.0  # the same greatest f'' as at 113 eV
        rows.append(row(energy, fp, fpp))
    return rows


class ThreePoints(ReportCase):
    def test_points_with_their_rows_values(self):
        path = self.write(edge_rows())
        summary, warnings = self.summary(path, "--edge", "110", "--window", "10", "--remote", "15")
        self.assertEqual(warnings, "")
        self.assertEqual(summary["file"], path)
        self.assertEqual((summary["edge"], summary["window"]), (110.0, 10.0))
        points = {p["name"]: p for p in summary["points"]}
        self.assertEqual([p["name"] for p in summary["points"]], ["peak", "inflection", "remote"])
        expected = {"peak": (113.0, 0.0, 4.0), "inflection": (109.0, -1.0, 3.6), "remote": (125.0, 3.0, 2.8)}
        for name, (energy, fp, fpp) in expected.items():
            point = points[name]
            self.assertEqual((point["energy"], point["fp"], point["fpp"]), (energy, fp, fpp), name)
            self.assertEqual(point["wavelength"], 12398.419843320026 / energy, name)
        self.assertEqual(summary["warnings"], [])

    def test_ties_take_the_lower_energy(self):
        cases = [
            # what, rows, options, point, energy
            ("greatest f'' twice", edge_rows(peak_ties=True), ["--edge", "110", "--window", "10", "--remote", "5"],
             "peak", 113.0),
            ("least f' twice", [row(e, -1.0 if e in (104, 106) else 0.0, 1.0) for e in range(100, 111)],
             ["--edge", "105", "--window", "5", "--remote", "2"], "inflection", 104.0),
            ("remote halfway between two rows", [row(e, 0.0, 1.0) for e in range(100, 121)],
             ["--edge", "105", "--window", "3", "--remote", "5.5"], "remote", 110.0),
        ]
        for what, rows, options, name, energy in cases:
            with self.subTest(what):
                summary, _ = self.summary(self.write(rows), *options)
                point = next(p for p in summary["points"] if p["name"] == name)
                self.assertEqual(point["energy"], energy)

    def test_warnings(self):
        cases = [
            # what, rows, options, expected warning fragments
            ("peak on the window's border", edge_rows(), ["--edge", "110", "--window", "2", "--remote", "15"],
             ["peak at 112.0 eV is on the window's border"]),
            ("remote on the last row", edge_rows(), ["--edge", "110", "--window", "10", "--remote", "20"],
             ["remote at 130.0 eV is on the file's last row"]),
            ("inflection on the first row", [row(e, e * 0.01, 1.0) for e in range(100, 131)],
             ["--edge", "105", "--window", "10", "--remote", "10"], ["inflection at 100.0 eV is on the file's first row"]),
            ("the window reaches the grid's first row",
             [row(10.0 + 0.5 * k, -1e5 if k == 0 else -1.0, 1.0) for k in range(0, 60)],
             ["--edge", "15", "--window", "5", "--remote", "10"], ["the grid's first row (10.0 eV)"]),
        ]
        for what, rows, options, fragments in cases:
            with self.subTest(what):
                path = self.write(rows)
                done = self.run_report(path, *options)
                self.assertEqual(done.returncode, 0, done.stderr)
                summary, stderr = self.summary(path, *options)
                for fragment in fragments:
                    self.assertTrue(any(fragment in w for w in summary["warnings"]), (fragment, summary["warnings"]))
                    self.assertIn(fragment, done.stderr)
                self.assertEqual(len(stderr.splitlines()), len(summary["warnings"]))

    def test_table_lists_each_point_once(self):
        done = self.run_report(self.write(edge_rows()), "--edge", "110", "--window", "10", "--remote", "15")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual([line.split()[0] for line in lines[2:]], ["peak", "inflection", "remote"])
        peak = lines[2].split()
        self.assertEqual((peak[1], peak[3], peak[4]), ("113.0", "0.0", "4.0"))
        self.assertAlmostEqual(float(peak[2]), 12398.419843320026 / 113.0, places=11)


class Refusals(ReportCase):
    def test_bad_files_name_the_file_and_line(self):
        good = edge_rows()
        cases = [
            # what, contents, options, message fragment
            ("two numbers in a row", good[:5] + ["   95.0   -1.0\r\n"] + good[6:], [], ":6: expected three numbers"),
            ("a word in a row", good[:2] + ["   92.0   -1.0   x\r\n"] + good[3:], [], ":3: expected three numbers"),
            ("an infinite value", good[:2] + ["   92.0   1#INF   1.0\r\n"] + good[3:], [], ":3: expected three numbers"),
            ("appended calculations", good + good, [], ":42: energy"),
            ("equal energies", good[:3] + [good[2]] + good[3:], [], ":4: energy"),
            ("no row in the window", good, ["--window", "0.25", "--edge", "110.5"], "no row within"),
            ("remote beyond the last row", good, ["--remote", "30"], "remote energy 140.0 eV lies outside"),
            ("an empty file", "", [], "no rows"),
        ]
        for what, contents, options, fragment in cases:
            with self.subTest(what):
                path = self.write(contents)
                arguments = [path, "--edge", "110", "--window", "10"] + options
                if "--edge" in options:
                    arguments = [path, "--window", "10"] + options
                done = self.run_report(*arguments)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(path, done.stderr)
                self.assertIn(fragment, done.stderr)

    def test_missing_file(self):
        done = self.run_report(os.path.join(self.folder, "none.out"), "--edge", "110")
        self.assertEqual(done.returncode, 1)
        self.assertIn("none.out: cannot read", done.stderr)

    def test_usage_errors_exit_2(self):
        path = self.write(edge_rows())
        for arguments in ([path], [path, "--edge", "110", "--element", "Fe", "K"], [path, "--edge", "x"],
                          [path, "--edge", "110", "--window", "-1"], [path, "--edge", "nan"]):
            with self.subTest(arguments=arguments[1:]):
                self.assertEqual(self.run_report(*arguments).returncode, 2)


def load_report():
    loader = importlib.machinery.SourceFileLoader("kkfprime_report", REPORT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def have_pil():
    try:
        import PIL.Image  # noqa: F401
        return True
    except ImportError:
        return False


def curve_pixels(frame, rows, column):
    """Points every half pixel along one curve's polyline, in pixels."""
    points = [(frame.x(row[0]), frame.y(row[column])) for row in rows]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        steps = max(1, int(2 * max(abs(x1 - x0), abs(y1 - y0))))
        for k in range(steps + 1):
            yield x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps


# Result rows for the layout: the edge rows above, marks crowded within a
# few eV, and a steep curve that fills the plot's top.
LAYOUTS = [
    ("edge rows", edge_rows(), (110.0, 10.0, 15.0)),
    ("marks 1 eV apart", [row(e, -abs(e - 110) * 0.3, 4.0 - abs(e - 111) * 0.2) for e in range(100, 141)],
     (110.0, 5.0, 2.0)),
    ("f' reaching the top beside the marks", [row(e, 30.0 - abs(e - 112) * 3, 1.0 + (e > 110)) for e in range(90, 131)],
     (110.0, 10.0, 8.0)),
    ("a single row over the window", [row(100.0, -1.0, 1.0), row(100.5, -2.0, 3.0), row(101.0, 0.0, 2.0)],
     (100.5, 1.0, 0.5)),
]


class Plot(ReportCase):
    # The --plot argument of the picture test: a relative path from the working folder.
    picture_argument = "pictures/points.png"

    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot is not installed")
    def test_the_picture_is_written_and_its_place_printed(self):
        os.makedirs(os.path.join(self.folder, "pictures"))
        result = self.write(edge_rows())
        for options, printed in (([], lambda done: done.stdout.splitlines()[-1]),
                                 (["--json"], lambda done: json.loads(done.stdout)["picture"])):
            with self.subTest(options=options):
                picture = os.path.join(self.folder, "pictures", "points.png")
                done = self.run_report(result, "--edge", "110", "--window", "10", "--remote", "15",
                                       "--plot", self.picture_argument, *options, cwd=self.folder)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                expected = picture if options else f"picture: {picture}"
                self.assertEqual(printed(done), expected)
                with open(picture, "rb") as stream:
                    self.assertEqual(stream.read(8), b"\x89PNG\r\n\x1a\n")
                os.unlink(picture)


class Layout(ReportCase):
    """The labels' places and the gnuplot commands, by the script's own functions."""

    @classmethod
    def setUpClass(cls):
        cls.tool = load_report()

    def layouts(self):
        for what, rows, (edge, window, remote) in LAYOUTS:
            path = self.write(rows)
            parsed = self.tool.read_rows(path)
            summary = self.tool.summarise(path, parsed, edge, window, remote)
            yield what, path, parsed, summary

    def test_labels_show_their_energies_and_clear_each_other_the_curves_and_their_marks(self):
        for what, _, rows, summary in self.layouts():
            with self.subTest(what):
                frame, labels = self.tool.lay_out(rows, summary["points"])
                self.assertEqual(len(labels), 3)
                for (text, box), point in zip(labels, summary["points"]):
                    left, right, top, bottom = box
                    self.assertEqual(text, f"{point['name']} {point['energy']!r} eV")
                    self.assertGreaterEqual(min(left, top), 0)
                    self.assertTrue(self.tool.PLOT_LEFT <= left < right <= self.tool.PLOT_RIGHT)
                    self.assertTrue(self.tool.PLOT_TOP <= top < bottom <= self.tool.PLOT_BOTTOM)
                    mark = frame.x(point["energy"])
                    self.assertTrue(right < mark or mark < left, "a label's own mark crosses it")
                    for column in (1, 2):
                        for x, y in curve_pixels(frame, rows, column):
                            inside = left - 1.5 <= x <= right + 1.5 and top - 1.5 <= y <= bottom + 1.5
                            self.assertFalse(inside, f"{text}: curve {column} at ({x:.1f}, {y:.1f}) in {box}")
                for (one, a), (other, b) in itertools.combinations(labels, 2):
                    apart = a[1] <= b[0] or b[1] <= a[0] or a[3] <= b[2] or b[3] <= a[2]
                    self.assertTrue(apart, f"{one} {a} overlaps {other} {b}")

    def test_the_title_names_the_element_and_the_edge_when_known(self):
        _, path, rows, summary = next(self.layouts())
        for element, title in ((("Fe", "K"), "Fe K edge (110 eV): f' and f'' from result.out"),
                               (None, "edge at 110 eV: f' and f'' from result.out")):
            with self.subTest(element=element):
                script, _ = self.tool.plot_script(summary, rows, "x.png", self.tool.edge_title(summary, element))
                self.assertIn(f'set title "{title}"\n', script)

    @unittest.skipUnless(shutil.which("gnuplot") and have_pil(), "needs gnuplot and Debian's python3-pil")
    def test_in_the_picture_the_label_text_lies_in_the_boxes_and_no_curve_does(self):
        """The label boxes hold in the drawn picture: every dark grey pixel
        inside the plot box (label text; the marks and the grid are lighter)
        lies in a label's box, and no coloured pixel (a curve) does."""
        from PIL import Image
        for what, path, rows, summary in self.layouts():
            with self.subTest(what):
                picture = os.path.join(self.folder, "points.png")
                script, labels = self.tool.plot_script(summary, rows, picture, "title")
                subprocess.run(["gnuplot"], input=script, text=True, check=True, timeout=60)
                image = Image.open(picture).convert("RGB")
                pixels = image.load()
                boxes = [box for _, box in labels]
                text_pixels = 0
                for x in range(self.tool.PLOT_LEFT + 2, self.tool.PLOT_RIGHT - 1):
                    for y in range(self.tool.PLOT_TOP + 2, self.tool.PLOT_BOTTOM - 1):
                        red, green, blue = pixels[x, y]
                        boxed = any(l - 1 <= x <= r + 1 and t - 1 <= y <= b + 1 for l, r, t, b in boxes)
                        if max(red, green, blue) < 80 and max(red, green, blue) - min(red, green, blue) < 30:
                            self.assertTrue(boxed, f"text pixel at ({x}, {y}) outside every label box")
                            text_pixels += 1
                        elif max(red, green, blue) - min(red, green, blue) > 60:
                            self.assertFalse(boxed, f"curve pixel {pixels[x, y]} at ({x}, {y}) in a label box")
                self.assertGreater(text_pixels, 100)


def have_xraydb():
    try:
        import xraydb  # noqa: F401
        return True
    except ImportError:
        return False


@unittest.skipUnless(have_xraydb(), "Debian's python3-xraydb is not installed")
class EndToEnd(ReportCase):
    def test_the_documented_workflow_gives_no_warning(self):
        """kkfprime-prepare Fe K, kkfprime over the edge +-150 eV, then
        kkfprime-report --element Fe K with its defaults, as the README has it."""
        import xraydb
        prepared = subprocess.run([PREPARE, "Fe", "K"], cwd=self.folder, capture_output=True, text=True, timeout=300)
        self.assertEqual(prepared.returncode, 0, prepared.stderr)
        answers = "n\nfe-k-edge.dat\nfe-k-edge.out\n6952.5\n7252.5\ny\nn\n"   # 6962 to 7262 eV
        ran = subprocess.run([KKFPRIME], input=answers.encode(), cwd=self.folder, capture_output=True, timeout=300)
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        result = os.path.join(self.folder, "fe-k-edge.out")
        options = ["--element", "Fe", "K"]
        done = self.run_report(result, *options)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        summary, warnings = self.summary(result, *options)
        self.assertEqual((warnings, summary["warnings"]), ("", []))
        edge = xraydb.xray_edge("Fe", "K").energy
        self.assertEqual(summary["edge"], edge)
        points = {p["name"]: p for p in summary["points"]}
        self.assertLessEqual(abs(points["inflection"]["energy"] - edge), 1.0)
        rows = {}
        with open(result) as stream:
            for line in stream:
                energy, fp, fpp = (float(v) for v in line.split())
                rows[energy] = (fp, fpp)
        self.assertEqual((min(rows), max(rows)), (edge - 150.0, edge + 150.0))
        for point in summary["points"]:
            self.assertEqual(rows[point["energy"]], (point["fp"], point["fpp"]), point["name"])
        self.assertEqual(points["remote"]["energy"], edge + 100.0)
        self.check_more(result, options)

    def check_more(self, result, options):
        """Further checks of the workflow's result file and options (test_report_cpp.py's: the script's bytes)."""


if __name__ == "__main__":
    unittest.main()
