"""kkfprime-report, the C++ program: the three points, ties, warnings and refusals, on small result files.

The cases of test_report.py (the script), run against the program that KKF_REPORT names: the classes
here that derive from test_report.py's run its tests with the program. Then the behaviours the
script's tests leave open: a window's border row as the inflection, --window 0, rows
with inf or nan, and the same bytes as the script wherever the script is at hand (KKF_REPORT_SCRIPT)."""
import os
import random
import shutil
import subprocess
import sys
import unittest

import test_report as script_cases
from test_report import LAYOUTS, ReportCase, edge_rows, have_xraydb, row

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REPORT = os.environ.get("KKF_REPORT", os.path.join(ROOT, "build", "kkfprime-report"))
SCRIPT = os.environ.get("KKF_REPORT_SCRIPT", "")


class ProgramCase(ReportCase):
    command = [REPORT]  # the program itself, not the script under Python


class ThreePoints(ProgramCase, script_cases.ThreePoints):
    pass


class Refusals(ProgramCase, script_cases.Refusals):
    pass


class Plot(ProgramCase, script_cases.Plot):
    # The layout of the labels is held against the script's own (whose tests check its boxes against
    # the curves and the drawn pixels) by the pictures' bytes in SameBytesAsTheScript, and against the
    # same geometry in edge_picture_test.

    # The program makes the path absolute itself, its "." and ".." and doubled separators resolved.
    picture_argument = "./pictures/../pictures//points.png"

    def test_plot_without_gnuplot_is_one_line(self):
        picture = os.path.join(self.folder, "points.png")
        done = self.run_report(self.write(edge_rows()), "--edge", "110", "--window", "10", "--remote", "15",
                               "--plot", picture, env={**os.environ, "PATH": self.folder})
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


@unittest.skipUnless(have_xraydb(), "Debian's python3-xraydb is not installed")
class EndToEnd(ProgramCase, script_cases.EndToEnd):
    def check_more(self, result, options):
        if SCRIPT:
            for more in ([], ["--json"]):
                self.assertEqual(run_bytes([REPORT], result, *options, *more),
                                 run_bytes([sys.executable, SCRIPT], result, *options, *more))


class OpenBehaviours(ProgramCase):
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
                done = self.run_report(path, "--element", *element, env=environment)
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
class SameBytesAsTheScript(ProgramCase):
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
