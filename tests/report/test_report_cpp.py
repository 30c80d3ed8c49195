"""kkfprime-report, the C++ program: the three points, ties, warnings and refusals, on small result files.

The cases of test_report.py (the script), run against the program that KKF_REPORT names, and the
behaviours the script's tests leave open: a window's border row as the inflection, --window 0, rows
with inf or nan, and the same bytes as the script wherever the script is at hand (KKF_REPORT_SCRIPT)."""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REPORT = os.environ.get("KKF_REPORT", os.path.join(ROOT, "build", "kkfprime-report"))
PREPARE = os.environ.get("KKFPRIME_PREPARE", os.path.join(ROOT, "build", "scripts", "kkfprime-prepare"))
KKFPRIME = os.environ.get("KKFPRIME", os.path.join(ROOT, "build", "kkfprime"))
SCRIPT = os.environ.get("KKF_REPORT_SCRIPT", "")


def row(energy, fp, fpp):
    """One result row as the program writes it."""
    return f"{energy:25.15f}{fp:25.15f}{fpp:25.15f}\r\n"


class ReportCase(unittest.TestCase):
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

    def run_report(self, *arguments):
        return subprocess.run([REPORT, *arguments], capture_output=True, text=True, timeout=60)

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
    # The layout of the labels is held against the script's own (whose tests check its boxes against
    # the curves and the drawn pixels) by the pictures' bytes in SameBytesAsTheScript, and against the
    # same geometry in edge_picture_test.
    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot is not installed")
    def test_the_picture_is_written_and_its_place_printed(self):
        os.makedirs(os.path.join(self.folder, "pictures"))
        result = self.write(edge_rows())
        for options, printed in (([], lambda done: done.stdout.splitlines()[-1]),
                                 (["--json"], lambda done: json.loads(done.stdout)["picture"])):
            with self.subTest(options=options):
                picture = os.path.join(self.folder, "pictures", "points.png")
                done = subprocess.run([REPORT, result, "--edge", "110", "--window", "10",
                                       "--remote", "15", "--plot", "./pictures/../pictures//points.png", *options],
                                      capture_output=True, text=True, timeout=60, cwd=self.folder)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                expected = picture if options else f"picture: {picture}"
                self.assertEqual(printed(done), expected)
                with open(picture, "rb") as stream:
                    self.assertEqual(stream.read(8), b"\x89PNG\r\n\x1a\n")
                os.unlink(picture)

    def test_plot_without_gnuplot_is_one_line(self):
        picture = os.path.join(self.folder, "points.png")
        done = subprocess.run([REPORT, self.write(edge_rows()), "--edge", "110", "--window", "10", "--remote", "15",
                               "--plot", picture], capture_output=True, text=True, timeout=60,
                              env={**os.environ, "PATH": self.folder})
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(done.stderr, "kkfprime-report: --plot needs gnuplot (apt-get install gnuplot-nox)\n")
        self.assertFalse(os.path.exists(picture))

    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot is not installed")
    def test_gnuplot_failure_is_one_line(self):
        picture = os.path.join(self.folder, "no such folder", "points.png")
        done = self.run_report(self.write(edge_rows()), "--edge", "110", "--window", "10", "--remote", "15",
                               "--plot", picture)
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertTrue(done.stderr.startswith(f"kkfprime-report: {picture}: plotting failed: "), done.stderr)
        self.assertIn("cannot open file", done.stderr)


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
        edge = xraydb.xray_edge("Fe", "K").energy
        options = ["--element", "Fe", "K"]
        done = self.run_report(result, *options)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        summary, warnings = self.summary(result, *options)
        self.assertEqual((warnings, summary["warnings"]), ("", []))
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
        if SCRIPT:
            for more in ([], ["--json"]):
                self.assertEqual(run_bytes([REPORT], result, *options, *more),
                                 run_bytes([sys.executable, SCRIPT], result, *options, *more))


class OpenBehaviours(ReportCase):
    """What the script's tests leave open, pinned."""

    def test_inflection_on_the_window_lower_border_row(self):
        # f' rises throughout: within 100 .. 120 eV its least value is on the window's first row.
        path = self.write([row(e, e * 0.01, 1.0) for e in range(90, 131)])
        done = self.run_report(path, "--edge", "110", "--window", "10", "--remote", "5")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines()[3].split()[:2], ["inflection", "100.0"])
        self.assertIn("inflection at 100.0 eV is on the window's border: widen the window", done.stderr)

    def test_window_zero_is_accepted(self):
        cases = [
            # what, edge, status, stdout's first point or a refusal fragment
            ("a row at the edge", "110", 0, "110.0"),
            ("no row at the edge", "110.5", 1, "no row within 110.5 to 110.5 eV"),
        ]
        for what, edge, status, expected in cases:
            with self.subTest(what):
                done = self.run_report(self.write(edge_rows()), "--edge", edge, "--window", "0", "--remote", "15")
                self.assertEqual(done.returncode, status, done.stderr)
                if status == 0:
                    self.assertEqual([line.split()[1] for line in done.stdout.splitlines()[2:4]], [expected] * 2)
                else:
                    self.assertIn(expected, done.stderr)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)

    def test_rows_with_inf_or_nan_are_refused(self):
        good = edge_rows()
        # Each value reads as a number (the script's float() took them) and is then refused as not finite.
        for value in ("inf", "-inf", "Infinity", "nan", "NaN", "1e400", "-1e999"):
            for column in range(3):
                with self.subTest(value=value, column=column):
                    fields = ["92.0", "-1.0", "1.0"]
                    fields[column] = value
                    line = "   ".join(fields)
                    path = self.write(good[:2] + [line + "\r\n"] + good[3:])
                    done = self.run_report(path, "--edge", "110", "--window", "10")
                    self.assertEqual((done.returncode, done.stdout), (1, ""), done.stderr)
                    self.assertEqual(done.stderr, f"kkfprime-report: {path}:3: expected three numbers"
                                                  f" (energy, f', f''), found '{line}'\n")

    def test_element_refusals_are_one_line(self):
        damaged = self.write("kkfprime element data 2\n", name="damaged.dat")
        cases = [
            # what, element and edge, the element data file (None: the one the program finds), message
            ("an unknown element", ["Xx", "K"], None, "unknown element or edge: Xx K"),
            ("an unknown edge", ["Fe", "Z"], None, "unknown element or edge: Fe Z"),
            ("an element beyond the tabulation", ["Cf", "K"], None,
             "Cf (Z = 98): Chantler's tabulation covers Z = 1 to 92 (give --edge)"),
            ("no data file", ["Fe", "K"], os.path.join(self.folder, "none.dat"),
             os.path.join(self.folder, "none.dat") + ": No such file or directory"),
            ("a damaged data file", ["Fe", "K"], damaged, damaged + ":1: not kkfprime's element data"),
        ]
        path = self.write(edge_rows())
        for what, element, data, message in cases:
            with self.subTest(what):
                environment = {**os.environ, **({"KKFPRIME_DATA": data} if data else {})}
                done = subprocess.run([REPORT, path, "--element", *element], capture_output=True, text=True,
                                      timeout=60, env=environment)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("kkfprime-report: " + message), done.stderr)

    def test_underflow_to_zero_is_a_number(self):
        # Too small for a double reads as zero, as it always did: not a refusal.
        path = self.write(edge_rows()[:2] + ["92.0 1e-400 1.0\r\n"] + edge_rows()[3:])
        self.assertEqual(self.run_report(path, "--edge", "110", "--window", "10", "--remote", "15").returncode, 0)


def run_bytes(command, *arguments, env=None):
    # xraydb's database layer warns of its next version on standard error.
    done = subprocess.run([*command, *arguments], capture_output=True, timeout=60,
                          env={**(env or os.environ), "PYTHONDONTWRITEBYTECODE": "1",
                               "SQLALCHEMY_SILENCE_UBER_WARNING": "1"})
    return done.returncode, done.stdout, done.stderr


@unittest.skipUnless(SCRIPT, "KKF_REPORT_SCRIPT names no script to compare with")
class SameBytesAsTheScript(ReportCase):
    """Standard output, standard error and status as the script gives them, byte for byte."""

    def test_outputs_warnings_and_refusals(self):
        odd_numbers = [row(e, (e - 110) * 1e-7, 1e20 / e) for e in range(90, 131)]
        odd_numbers[5] = "95 -0 1_0.25e-3\n"
        cases = [
            # rows, options
            (edge_rows(), ["--edge", "110", "--window", "10", "--remote", "15"]),
            (edge_rows(), ["--edge", "110", "--window", "2", "--remote", "20", "--json"]),
            (edge_rows(peak_ties=True), ["--edge", "110.0", "--window", "10", "--remote", "5", "--json"]),
            (edge_rows(), ["--edge", "110", "--window", "0"]),
            (edge_rows(), ["--edge", "1e308", "--remote", "1e308"]),
            (edge_rows(), ["--edge", "100", "--window", "1e308", "--remote", "5"]),
            (edge_rows(), ["--edge", "110", "--window=1_0", "--rem", "1.5e1", "--j"]),
            (odd_numbers, ["--edge", "110", "--window", "20", "--remote", "19.5"]),
            (odd_numbers, ["--edge", "110", "--window", "20", "--remote", "19.5", "--json"]),
            ([row(10.0 + 0.5 * k, -1e5 if k == 0 else -1.0, 1.0) for k in range(60)],
             ["--edge", "15", "--window", "5", "--remote", "10", "--json"]),
            ([row(e * 1e-6, 1.0, 2.0) for e in range(1, 30)], ["--edge", "1e-5", "--window", "1e-5", "--remote", "0"]),
            (edge_rows()[:3] + ["92 1 \"x'\"\r\n"], ["--edge", "110"]),
            (edge_rows()[:3] + ["92 \t1\x0b\x01 \xe9'\r\n"], ["--edge", "110"]),
            (edge_rows()[:3] + ["91.5 1 2\n"], ["--edge", "110"]),
            (edge_rows()[:3] + ["9_1.0 1 2\n"], ["--edge", "110"]),
            (edge_rows() + edge_rows(), ["--edge", "110"]),
            (edge_rows(), ["--edge", "110.5", "--window", "0.25"]),
            (edge_rows(), ["--edge", "110", "--remote", "-30"]),
            ("", ["--edge", "110"]),
            ("\n \r\n", ["--edge", "110"]),
        ]
        for rows, options in cases:
            with self.subTest(options=options, rows=rows[:1]):
                path = self.write(rows.encode("latin-1") if isinstance(rows, str) else "".join(rows).encode("latin-1"))
                self.assertEqual(run_bytes([REPORT], path, *options),
                                 run_bytes([sys.executable, SCRIPT], path, *options))

    def test_random_files_and_options(self):
        # Mostly files that summarise, with numbers in the forms people and programs write.
        rng = random.Random(25)
        forms = [repr, lambda v: f"{v:25.15f}", lambda v: f"{v:.6e}", lambda v: f"{v:g}", lambda v: f"{v:.3E}"]
        for case in range(40):
            energies = [rng.choice([0.5, 10.0, 6900.0, 1e-3, 3e5])]
            for _ in range(rng.randint(0, 25)):
                energies.append(energies[-1] + rng.choice([0.5, 1.0, 0.1, 7.25, 2.0]))
            lines = []
            for energy in energies:
                values = [rng.uniform(-30, 10) * 10 ** rng.randint(-9, 9),
                          rng.choice([-0.0, rng.random() * 10 ** rng.randint(-300, 300), rng.random()])]
                texts = [rng.choice(forms[:2])(energy)] + [rng.choice(forms)(v) for v in values]
                if rng.random() < 0.01:
                    texts[rng.randrange(3)] = rng.choice(["nan", "-inf", "1e999", "1#INF", "1_0.5", "--1"])
                lines.append(rng.choice([" ", "\t", "   "]).join(texts) + rng.choice(["\n", "\r\n"]))
            if rng.random() < 0.1:
                lines.insert(rng.randrange(len(lines) + 1), rng.choice(lines))  # a row again
            edge = rng.choice(energies) + rng.choice([0.0, 0.25, rng.uniform(-3.0, 3.0)])
            window = rng.choice([0.0, 0.5, 3.0, rng.uniform(0, 20)])
            remote = rng.choice([0.0, energies[-1] - edge, rng.uniform(energies[0] - edge, energies[-1] - edge)])
            options = ["--edge", repr(edge), "--window", repr(window), "--remote", repr(remote)]
            if rng.random() < 0.5:
                options.append("--json")
            path = self.write("".join(lines), name=f"random{case}.out")
            with self.subTest(case=case, options=options):
                self.assertEqual(run_bytes([REPORT], path, *options), run_bytes([sys.executable, SCRIPT], path, *options))

    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot is not installed")
    def test_the_same_pictures(self):
        for what, rows, (edge, window, remote) in LAYOUTS:
            with self.subTest(what):
                path = self.write(rows)
                pictures = [os.path.join(self.folder, name) for name in ("program.png", "script.png")]
                outputs = []
                for command, picture in zip(([REPORT], [sys.executable, SCRIPT]), pictures):
                    done = run_bytes(command, path, "--edge", repr(edge), "--window", repr(window),
                                     "--remote", repr(remote), "--plot", picture, "--json")
                    self.assertEqual(done[0], 0, done[2])
                    outputs.append(done[1].replace(picture.encode(), b"PICTURE"))
                self.assertEqual(outputs[0], outputs[1])
                with open(pictures[0], "rb") as program, open(pictures[1], "rb") as script:
                    self.assertEqual(program.read(), script.read())

    def test_without_gnuplot(self):
        path = self.write(edge_rows())
        arguments = [path, "--edge", "110", "--window", "10", "--remote", "15", "--plot", "x.png"]
        environment = {**os.environ, "PATH": self.folder}
        self.assertEqual(run_bytes([REPORT], *arguments, env=environment),
                         run_bytes([sys.executable, SCRIPT], *arguments, env=environment))

    @unittest.skipUnless(have_xraydb(), "Debian's python3-xraydb is not installed")
    def test_tabulated_edges(self):
        path = self.write([row(10.0 + 0.5 * k, -1.0 + 0.001 * k, 1.0) for k in range(300000)])
        for element in (["Fe", "K"], ["fe", "k"], ["Se", "K"], ["U", "M5"], ["Gd", "l3"], ["Xx", "K"], ["Fe", "Z"]):
            with self.subTest(element=element):
                arguments = [path, "--element", *element, "--json"]
                self.assertEqual(run_bytes([REPORT], *arguments), run_bytes([sys.executable, SCRIPT], *arguments))

    def test_usage_errors_help_and_version(self):
        path = self.write(edge_rows())
        for arguments in ([], ["-h"], ["--help"], ["--version"], ["--vers"], [path], ["--edge"], [path, "--edge", "x"],
                          [path, "--edge", "1", "--element", "Fe", "K"], [path, "--element", "Fe", "K", "--edge", "1"],
                          [path, "--e", "1"], [path, "--e=1"], [path, "--ed=1", "--foo", "a", "b"],
                          [path, "--edge", "-1e3"], [path, "--edge", "-5", "--remote", "-.5"],
                          [path, "--edge", "1", "--window", "-1"], [path, "--edge", "nan", "--window", "inf"],
                          [path, "--edge", "inf"], [path, "--edge", "1", "--remote", "-inf"],
                          [path, "--edge", "1", "--json=x"], [path, "--element", "Fe"], [path, "--element=Fe", "K"],
                          ["--edge", "1"], [path, "--edge", "1", "extra"], [path, "--edge", " 1_1e1 "],
                          ["--edge", "110", "--", path], [path, "--edge", "110", "-x"], [path, "--edge=", "1"],
                          [path, "--plot"], [os.path.join(self.folder, "none.out"), "--edge", "1"], [self.folder, "--edge", "1"],
                          [path, "-hx"], [path, "-h=1"], [path, "--help=1"], [path, "-edge", "1"], ["-", "--edge", "1"],
                          [path, "--edge=1=2"], [path, "--edge", "100", "--edge", "110", "--remote", "5"],
                          [path, "--edge", "110", "--remote", "5", "--window", "0", "--json"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(run_bytes([REPORT], *arguments), run_bytes([sys.executable, SCRIPT], *arguments))


if __name__ == "__main__":
    unittest.main()
