"""kkfprime-report: the three points, ties, warnings and refusals, on small result files."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REPORT = os.environ.get("KKF_REPORT", os.path.join(ROOT, "scripts", "kkfprime-report"))
PREPARE = os.environ.get("KKFPRIME_PREPARE", os.path.join(ROOT, "scripts", "kkfprime-prepare"))
KKFPRIME = os.environ.get("KKFPRIME", os.path.join(ROOT, "build", "kkfprime"))


def row(energy, fp, fpp):
    """One result row as the program writes it."""
    return f"{energy:25.15f}{fp:25.15f}{fpp:25.15f}\r\n"


class ReportCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kkfprime-report-")
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, rows, name="result.out"):
        path = os.path.join(self.folder, name)
        with open(path, "w", newline="") as stream:
            stream.write("".join(rows) if isinstance(rows, list) else rows)
        return path

    def run_report(self, *arguments):
        return subprocess.run([sys.executable, REPORT, *arguments], capture_output=True, text=True, timeout=60)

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


class Plot(ReportCase):
    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot is not installed")
    def test_plot_with_the_points_marked(self):
        picture = os.path.join(self.folder, "points.png")
        done = self.run_report(self.write(edge_rows()), "--edge", "110", "--window", "10", "--remote", "15",
                               "--plot", picture)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(picture, "rb") as stream:
            self.assertEqual(stream.read(8), b"\x89PNG\r\n\x1a\n")


def have_xraydb():
    try:
        import xraydb  # noqa: F401
        return True
    except ImportError:
        return False


@unittest.skipUnless(have_xraydb(), "Debian's python3-xraydb is not installed")
class EndToEnd(ReportCase):
    def test_prepare_then_kkfprime_then_report_on_iron(self):
        import xraydb
        prepared = subprocess.run([PREPARE, "Fe", "K", "--to", "10", "-o", "fe.dat"], cwd=self.folder,
                                  capture_output=True, text=True, timeout=300)
        self.assertEqual(prepared.returncode, 0, prepared.stderr)
        answers = "n\nfe.dat\nfe.out\n6902.5\n7352.5\ny\nn\n"   # 6912 to 7362 eV
        ran = subprocess.run([KKFPRIME], input=answers.encode(), cwd=self.folder, capture_output=True, timeout=300)
        self.assertEqual((ran.returncode, ran.stderr), (0, b""))
        result = os.path.join(self.folder, "fe.out")
        summary, warnings = self.summary(result, "--element", "Fe", "K")
        self.assertEqual(warnings, "")
        edge = xraydb.xray_edge("Fe", "K").energy
        self.assertEqual(summary["edge"], edge)
        points = {p["name"]: p for p in summary["points"]}
        self.assertLessEqual(abs(points["inflection"]["energy"] - edge), 1.0)
        rows = {}
        with open(result) as stream:
            for line in stream:
                energy, fp, fpp = (float(v) for v in line.split())
                rows[energy] = (fp, fpp)
        for point in summary["points"]:
            self.assertEqual(rows[point["energy"]], (point["fp"], point["fpp"]), point["name"])
        self.assertEqual(points["remote"]["energy"], 7262.0)


if __name__ == "__main__":
    unittest.main()
