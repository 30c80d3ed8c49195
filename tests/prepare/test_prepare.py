#!/usr/bin/python3
"""Tests of kkfprime-prepare, and end to end through the kkfprime binary.

The same tests run against the Python script and the C++ program. Most
cases call the script's main() in this process with the arguments a user
would type, standard output and standard error captured, which spares each
case Python's start and the tabulation's loading; the command-line
conventions and the end-to-end runs start it as a program, and the C++
program is always started as one.

CTest runs one test class per test: test_prepare.py CLASS. The tool and the
program are found through KKFPRIME_PREPARE and KKFPRIME; without Debian's
python3-xraydb and python3-numpy the run ends with 77, which CTest reports
as skipped.
"""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PREPARE = os.environ.get("KKFPRIME_PREPARE", os.path.join(ROOT, "build", "scripts", "kkfprime-prepare"))
KKFPRIME = os.environ.get("KKFPRIME", os.path.join(ROOT, "build", "kkfprime"))

FE_K = 7112.0
GD_L3 = 7243.0
SE_K = 12658.0
SCAN_SCALE, SCAN_OFFSET = 50000.0, 100000.0   # counts per electron of f'', and the background


def read_table(path):
    """The count line and the energy/f'' rows of a kkfprime input file."""
    with open(path) as table:
        count = int(table.readline())
        text = table.read()
    lines = text.count("\n")
    rows = np.array(text.split(), dtype=float).reshape(lines, 2)   # exactly two values a line
    return count, rows[:, 0], rows[:, 1]


def is_python_script(path):
    """True for the script (its first line names python), false for the C++ program."""
    with open(path, "rb") as tool:
        first = tool.readline()
    return first.startswith(b"#!") and b"python" in first


def load_tool():
    loader = importlib.machinery.SourceFileLoader("kkfprime_prepare", PREPARE)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def write_lines(path, lines):
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def iron_scan_energies():
    """A beamline scan of the iron K edge +-150 eV in 0.5 eV steps."""
    return np.arange(FE_K - 150.0, FE_K + 150.0 + 0.25, 0.5)


def raw_iron_scan(energies, seed=16):
    """Chantler's f'' as a detector would see it: scaled by 37, offset by 120,
    and each point off by up to 1% of the scaled signal (uniform noise)."""
    noise = np.random.default_rng(seed).uniform(-0.01, 0.01, len(energies))
    return 37.0 * xraydb.f2_chantler("Fe", energies) * (1.0 + noise) + 120.0


def run_kkfprime(table, low, high, directory):
    """Runs the program with its answers on standard input, as a here-document
    would give them, and returns energy, f' and f'' of the result rows."""
    answers = f"n\n{table}\nresult.out\n{low}\n{high}\ny\nn\n"
    run = subprocess.run([KKFPRIME], input=answers.encode(), cwd=directory,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    if run.returncode != 0:
        raise AssertionError(f"kkfprime ended with {run.returncode}: {run.stderr.decode(errors='replace')}")
    rows = np.loadtxt(os.path.join(directory, "result.out"), ndmin=2)
    return rows[:, 0], rows[:, 1], rows[:, 2]


class PrepareCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="kkfprime-prepare-test-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.directory])

    def path(self, name):
        return os.path.join(self.directory, name)

    def prepare(self, *arguments, status=0):
        """Runs the tool's main() in the test directory; the C++ program as a program."""
        if TOOL is None:
            return self.prepare_as_program(*arguments, status=status)
        stdout, stderr = io.StringIO(), io.StringIO()
        here = os.getcwd()
        os.chdir(self.directory)
        try:
            with contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr):
                try:
                    returncode = TOOL.main(list(arguments))
                except SystemExit as end:   # argparse: --help, --version, usage errors
                    returncode = end.code
        finally:
            os.chdir(here)
        return self.checked(arguments, subprocess.CompletedProcess(
            arguments, returncode, stdout.getvalue(), stderr.getvalue()), status)

    def prepare_as_program(self, *arguments, status=0):
        run = subprocess.run([PREPARE, *arguments], cwd=self.directory, capture_output=True,
                             text=True, timeout=120)
        return self.checked(arguments, run, status)

    def checked(self, arguments, run, status):
        self.assertEqual(run.returncode, status,
                         f"kkfprime-prepare {' '.join(arguments)}\nstdout: {run.stdout}\nstderr: {run.stderr}")
        return run

    def assert_edge_f1(self, element, edge, table, bound):
        """f' of the program over the edge +-150 eV lies within bound of Chantler's f'."""
        low = edge - 150.0 - 9.5   # an answer of x eV gives the grid point at x + 9.5 eV
        energies, f1, _ = run_kkfprime(table, low, low + 300.0, self.directory)
        self.assertEqual(len(energies), 601)
        self.assertEqual((energies[0], energies[-1]), (edge - 150.0, edge + 150.0))
        deviation = np.abs(f1 - xraydb.f1_chantler(element, energies))
        self.assertLess(deviation.max(), bound, f"worst at {energies[deviation.argmax()]} eV")


class Tabulation(PrepareCase):
    def test_rows_are_chantler_values_on_the_grid_and_the_count_matches(self):
        run = self.prepare("Fe", "K", "--to", "10", "-o", "fe.dat")
        count, energies, f2 = read_table(self.path("fe.dat"))
        self.assertEqual(count, len(energies))
        np.testing.assert_array_equal(energies, 10.0 + 0.5 * np.arange(count))
        self.assertEqual(energies[-1], 10 * FE_K)
        samples = [0, 1, 14203, 14204, 14205, 50000, count - 1]   # 14204 is the edge, 7112 eV
        np.testing.assert_allclose(f2[samples], xraydb.f2_chantler("Fe", energies[samples]), rtol=1e-6)
        self.assertIn("fe.dat: 142221 entries, 10.0 to 71120.0 eV", run.stdout)
        self.assertRegex(run.stdout, r"relativistic term of Fe \(Z = 26\): about 0\.06 e")
        self.assertEqual(run.stderr, "")

    def test_default_and_long_tables_end_where_the_program_still_takes_them(self):
        for arguments, noted in ((["Fe", "K"], False), (["Fe", "K", "--to", "100", "--force"], True)):
            with self.subTest(arguments=arguments):
                run = self.prepare(*arguments, "-o", "fe.dat")
                count, energies, _ = read_table(self.path("fe.dat"))
                self.assertEqual(count, len(energies))
                self.assertLessEqual(count, 1000000)
                self.assertEqual((energies[0], energies[-1]), (10.0, 500000.5))
                self.assertEqual(noted, "note: 100 times the edge lies beyond" in run.stderr)

    def test_a_short_table_below_four_times_the_k_edge_is_warned_about(self):
        cases = [
            (["Gd", "L3", "--to", "4"], 28972.0, True),
            (["Pt", "L3", "--to", "10"], 115640.0, True),
            (["Fe", "K", "--to", "4"], 28448.0, False),   # reaches four times the K edge itself
        ]
        for arguments, last_energy, warned in cases:
            with self.subTest(arguments=arguments):
                run = self.prepare(*arguments, "-o", "table.dat", "--force")
                _, energies, _ = read_table(self.path("table.dat"))
                self.assertEqual(energies[-1], last_energy)
                if warned:
                    self.assertRegex(run.stderr, r"^warning: the table ends at [0-9]+ eV, below 4 times the "
                                                 r"(Gd|Pt) K edge .*K shell.*2\.7-2\.8 e")
                else:
                    self.assertEqual(run.stderr, "")


def beamline_scan(low, high, step, seed=1):
    """A selenium K-edge scan as a beamline records it, from the edge + low
    to the edge + high eV in step eV: Chantler's f'' with a white line 4 eV
    above the edge (Gaussian, 1.5 eV wide, 2 e high), broadened by the
    monochromator (Gaussian, 1.2 eV), counted as SCAN_SCALE x f'' +
    SCAN_OFFSET with Poisson noise."""
    energies = np.arange(SE_K + low, SE_K + high + step / 2, step)
    fine = np.arange(energies[0] - 20.0, energies[-1] + 20.0, 0.05)
    f2 = xraydb.f2_chantler("Se", fine) + 2.0 * np.exp(-0.5 * ((fine - SE_K - 4.0) / 1.5) ** 2)
    kernel = np.exp(-0.5 * (np.arange(-150, 151) * 0.05 / 1.2) ** 2)
    broadened = np.convolve(f2, kernel / kernel.sum(), mode="same")
    counts = np.random.default_rng(seed).poisson(SCAN_SCALE * np.interp(energies, fine, broadened) + SCAN_OFFSET)
    return energies, counts


def write_beamline_scan(path, energies, counts):
    """The title/count/rows layout of beamline scan files."""
    write_lines(path, ["Se K edge, SeMet crystal, fluorescence", str(len(energies))] +
                [f"{e:.1f} {c}" for e, c in zip(energies, counts)])


FIT = re.compile(r"^normalised: f'' = (\S+) x value ([-+]) (\S+), fitted to Chantler's f'' at the (\d+) points of "
                 r"both windows; rms residual \S+ e$", re.M)
WINDOW = re.compile(r"^(pre|post)-edge window (\S+) to (\S+) eV \((.*)\): (\d+) scan points, (\S+) to (\S+) eV "
                    r"\(lines (\d+) to (\d+)\)$", re.M)


def fitted(run):
    """The fitted scale and offset, and the windows as {side: (low, high, origin, count, first, last)}."""
    fit = FIT.search(run.stdout)
    scale, sign, offset = float(fit.group(1)), fit.group(2), float(fit.group(3))
    windows = {m.group(1): (float(m.group(2)), float(m.group(3)), m.group(4), int(m.group(5)),
                            float(m.group(6)), float(m.group(7))) for m in WINDOW.finditer(run.stdout)}
    return scale, offset if sign == "+" else -offset, windows


class Normalisation(PrepareCase):
    def normalise(self, energies, counts, *options, status=0):
        write_beamline_scan(self.path("scan.dat"), energies, counts)
        return self.prepare("Se", "K", "--to", "4", "--measured", "scan.dat", "--normalise", "-o", "se.dat",
                            "--force", *options, status=status)

    def test_beamline_scans_are_brought_back_onto_chantler(self):
        for low, high, step in ((-40, 45, 2.0), (-40, 45, 1.0), (-15, 40, 1.0), (-15, 40, 2.0)):
            for seed in (1, 2, 3):
                with self.subTest(extent=(low, high), step=step, seed=seed):
                    energies, counts = beamline_scan(low, high, step, seed)
                    run = self.normalise(energies, counts)
                    self.assertEqual(run.stderr, "")
                    scale, offset, windows = fitted(run)
                    self.assertAlmostEqual(scale * SCAN_SCALE, 1.0, delta=0.01)
                    self.assertAlmostEqual(offset / (-SCAN_OFFSET / SCAN_SCALE), 1.0, delta=0.01)
                    white_line = float(re.search(r"white line at (\S+) eV", run.stdout).group(1))
                    self.assertLessEqual(abs(white_line - (SE_K + 4.0)), 1.0)
                    pre, post = windows["pre"], windows["post"]
                    # From the scan's first point to 10 eV below the edge, from
                    # 15 eV above the white line to the scan's last point.
                    self.assertEqual((pre[0], pre[1], pre[4]), (energies[0], SE_K - 10.0, energies[0]))
                    self.assertEqual((post[0], post[1], post[5]), (white_line + 15.0, energies[-1], energies[-1]))
                    self.assertEqual(pre[3], np.sum(energies <= SE_K - 10.0))
                    self.assertEqual(post[3], np.sum(energies >= white_line + 15.0))

    def test_the_report_names_each_window_and_its_points(self):
        energies, counts = beamline_scan(-15, 40, 1.0)
        run = self.normalise(energies, counts)
        self.assertEqual(run.stdout.splitlines()[:2], [
            "pre-edge window 12643 to 12648 eV (from the scan's first point to 10 eV below the edge): "
            "6 scan points, 12643 to 12648 eV (lines 3 to 8)",
            "post-edge window 12677 to 12698 eV (from 15 eV above the white line at 12662 eV to the scan's last "
            "point): 22 scan points, 12677 to 12698 eV (lines 37 to 58)"])
        self.assertRegex(run.stdout.splitlines()[2], FIT)

    def test_explicit_windows_and_widths_are_honoured(self):
        energies, counts = beamline_scan(-40, 45, 2.0)
        counts[energies == SE_K - 12.0] *= 3   # a glitch in the default pre-edge window
        cases = [
            # options, pre-edge (low, high, origin, points), post-edge (low, high, origin, points) or None,
            # and whether the glitch lies outside both windows
            (["--pre-edge-window", "12620:12640"], (12620, 12640, "as given", 11), None, True),
            (["--pre-edge-window", "12617.5:12640.5", "--post-edge-window", "12686:12700"],
             (12617.5, 12640.5, "as given", 12), (12686, 12700, "as given", 8), True),
            (["--pre-edge", "20", "--post-edge", "10"],
             (12628, 12648, "20 eV wide, ending 10 eV below the edge", 11), None, False),
            ([], (12618, 12648, "from the scan's first point to 10 eV below the edge", 16), None, False),
        ]
        for options, pre, post, clear_of_the_glitch in cases:
            with self.subTest(options=options):
                scale, offset, windows = fitted(self.normalise(energies, counts, *options))
                self.assertEqual(windows["pre"][:4], pre)
                if post:
                    self.assertEqual(windows["post"][:4], post)
                recovered = abs(scale * SCAN_SCALE - 1.0) < 0.01 and abs(offset * SCAN_SCALE / SCAN_OFFSET + 1) < 0.01
                self.assertEqual(recovered, clear_of_the_glitch)
        # The edge given in eV moves both windows; a width sets the post-edge
        # window's end: 6 eV from an odd energy holds three even ones.
        _, _, windows = fitted(self.normalise(energies, counts, "--edge", "12660", "--post-edge", "6"))
        self.assertEqual(windows["pre"][:2], (12618, 12650))
        self.assertEqual(windows["post"][3], 3)
        self.assertEqual(windows["post"][1] - windows["post"][0], 6)

    def test_a_window_of_the_fewest_points_is_accepted(self):
        cases = [
            # extent and step, accepted: the pre-edge window holds 3 (2) points,
            # the post-edge window from 12677 eV holds 3 (2)
            ((-14, 40, 2.0), True), ((-12, 40, 2.0), False),
            ((-40, 21, 1.0), True), ((-40, 20, 1.0), False),
        ]
        for (low, high, step), accepted in cases:
            with self.subTest(extent=(low, high)):
                run = self.normalise(*beamline_scan(low, high, step), status=0 if accepted else 1)
                if accepted:
                    self.assertIn(" 3 scan points", run.stdout)
                else:
                    self.assertRegex(run.stderr, r"window \(.*\) holds 2 scan points, at least 3 are needed")

    def test_window_options_need_normalise(self):
        write_lines(self.path("scan.dat"), ["7000 1", "7001 1"])
        for option in (["--pre-edge-window", "1:2"], ["--post-edge", "5"], ["--edge", "7000"]):
            with self.subTest(option=option):
                run = self.prepare("Fe", "K", "--measured", "scan.dat", *option, status=2)
                self.assertIn(f"{option[0]} places a fit window and needs --normalise", run.stderr)

    def test_a_scaled_noisy_iron_scan_is_brought_back_onto_chantler(self):
        energies = iron_scan_energies()
        write_lines(self.path("scan.dat"), [f"{e:.1f} {v:.6f}" for e, v in zip(energies, raw_iron_scan(energies))])
        run = self.prepare("Fe", "K", "--to", "10", "--measured", "scan.dat", "--normalise", "-o", "fe.dat")
        _, table_energies, f2 = read_table(self.path("fe.dat"))
        inside = (table_energies >= energies[0]) & (table_energies <= energies[-1])
        self.assertEqual(inside.sum(), len(energies))
        deviation = np.abs(f2[inside] - xraydb.f2_chantler("Fe", table_energies[inside]))
        self.assertLess(deviation.max(), 0.05)
        scale, offset, windows = fitted(run)
        self.assertAlmostEqual(scale * 37.0, 1.0, delta=0.01)
        self.assertAlmostEqual(offset, -120.0 / 37.0, delta=0.05)
        self.assertEqual(windows["pre"][:4], (6962, 7102, "from the scan's first point to 10 eV below the edge", 281))
        for side, table_energy, scan_energy in (("low", 6961.5, 6962), ("high", 7262.5, 7262)):
            self.assertRegex(run.stdout, rf"{side} join: table \S+ e at {table_energy:g} eV, "
                                         rf"scan \S+ e at {scan_energy:g} eV \(step [-+]0\.0\d+ e\)")

    def test_a_signal_that_falls_at_the_edge_is_warned_about(self):
        energies = iron_scan_energies()
        transmitted = 500.0 - raw_iron_scan(energies)
        write_lines(self.path("scan.dat"), [f"{e:.1f} {v:.6f}" for e, v in zip(energies, transmitted)])
        run = self.prepare("Fe", "K", "--to", "10", "--measured", "scan.dat", "--normalise", "-o", "fe.dat")
        self.assertEqual(run.stderr, "warning: scan.dat: the fitted scale is not positive; "
                                     "is the scan an absorption signal?\n")

    def test_without_normalise_the_values_are_taken_as_f2(self):
        energies = iron_scan_energies()
        values = np.linspace(1.0, 2.0, len(energies))
        write_lines(self.path("scan.dat"), [f"{e:.1f} {v:.6f}" for e, v in zip(energies, values)])
        run = self.prepare("Fe", "K", "--to", "10", "--measured", "scan.dat", "-o", "fe.dat")
        _, table_energies, f2 = read_table(self.path("fe.dat"))
        inside = (table_energies >= energies[0]) & (table_energies <= energies[-1])
        np.testing.assert_allclose(f2[inside], values, rtol=1e-6)
        self.assertNotIn("normalised", run.stdout)


class ScanLayouts(PrepareCase):
    """Every layout of the same scan gives the same table; the scan's values
    are a straight line, so the grid points take them exactly."""

    def splice(self, lines):
        write_lines(self.path("scan.dat"), lines)
        run = self.prepare("Fe", "K", "--to", "4", "--measured", "scan.dat", "-o", "fe.dat", "--force")
        _, energies, f2 = read_table(self.path("fe.dat"))
        return run, energies, f2

    def test_layouts(self):
        rows = [f"{7000 + 2 * k} {1 + 0.01 * k}" for k in range(6)]   # 7000 to 7010 eV
        cases = [
            ("two columns", rows, None),
            ("comments, blank lines, commas", ["# Fe foil, fluorescence", ""] + rows[:3] + ["", "# more"]
             + [row.replace(" ", ", ") + "  # trailing" for row in rows[3:]], None),
            ("title, count, rows", ["Fe K-edge scan 2026-12-12", "6"] + rows, None),
            ("title, count too large", ["Fe K-edge scan", "  8"] + rows, "scan.dat:2: the count says 8 points but 6 rows follow"),
            ("title, count too small", ["Fe K-edge scan", "4"] + rows, "scan.dat:2: the count says 4 points but 6 rows follow"),
            ("count without title", ["6"] + rows, None),
        ]
        for name, lines, note in cases:
            with self.subTest(layout=name):
                run, energies, f2 = self.splice(lines)
                inside = (energies >= 7000) & (energies <= 7010)
                self.assertEqual(inside.sum(), 21)
                np.testing.assert_allclose(f2[inside], 1 + 0.005 * (energies[inside] - 7000), rtol=1e-6)
                outside = ~inside
                np.testing.assert_allclose(f2[outside], xraydb.f2_chantler("Fe", energies[outside]), rtol=1e-6)
                if note:
                    self.assertEqual(run.stderr, f"warning: {note}; the 6 rows are used\n")
                else:
                    self.assertEqual(run.stderr, "")

    def test_a_scan_between_grid_points_is_interpolated_onto_them(self):
        run, energies, f2 = self.splice([f"{7000.2 + 0.7 * k:.1f} {2 * (7000.2 + 0.7 * k) - 14000:.4f}"
                                         for k in range(20)])   # 7000.2 to 7013.5 eV, value 2 (E - 7000)
        inside = (energies >= 7000.2) & (energies <= 7013.5)
        np.testing.assert_allclose(energies[inside][[0, -1]], [7000.5, 7013.5])
        np.testing.assert_allclose(f2[inside], 2 * (energies[inside] - 7000), rtol=1e-6)
        self.assertIn("low join: table", run.stdout)
        self.assertIn("at 7000.5 eV", run.stdout)


def suggested_arguments(arguments, message):
    """The arguments with every option that a refusal suggests applied (one
    for each fit window it refuses), or None when the refusal names no option
    beyond quoting the ones given. A suggestion "in place of" a given option
    replaces it."""
    def given(option, value):
        pair = [option, value] if value else [option]
        return any(arguments[k:k + len(pair)] == pair for k in range(len(arguments)))
    named = re.findall(r"(--[a-z-]+)(?: ([0-9][0-9.:]*))?", message)
    new = [(option, value) for option, value in named if not given(option, value)]
    if not new:
        return None
    result = list(arguments)
    for replaced in re.findall(r"in place of (--[a-z-]+) ([0-9][0-9.:]*)", message):
        at = next(k for k in range(len(result)) if result[k:k + 2] == list(replaced))
        del result[at:at + 2]
    for option, value in new:
        result += [option] + ([value] if value else [])
    return result


class RefusalCase(PrepareCase):
    """Bad input: one line naming the file and line where there is one, exit
    status 1, and no table written; an existing output stays as it was. An
    option that the refusal suggests is applied and must succeed."""

    def assert_refusals(self, cases):
        for name, arguments, lines, message in cases:
            with self.subTest(case=name):
                write_lines(self.path("exists.dat"), ["old"])
                for leftover in set(os.listdir(self.directory)) - {"exists.dat"}:
                    os.unlink(self.path(leftover))
                if lines is not None:
                    write_lines(self.path("scan.dat"), lines)
                if "-o" not in arguments:
                    arguments = arguments + ["-o", "table.dat"]
                run = self.prepare(*arguments, status=1)
                self.assertRegex(run.stderr, rf"^kkfprime-prepare: {message}")
                self.assertEqual(run.stderr.count("\n"), 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(sorted(os.listdir(self.directory)),
                                 ["exists.dat"] + (["scan.dat"] if lines is not None else []))
                with open(self.path("exists.dat")) as old:
                    self.assertEqual(old.read(), "old\n")
                suggested = suggested_arguments(arguments, run.stderr)
                if suggested is not None:
                    self.prepare(*suggested)


class ScanRefusals(RefusalCase):
    def test_each_bad_scan_is_refused_with_its_file_and_line(self):
        good = [f"{7000 + k} 1.0" for k in range(200)]   # 7000 to 7199 eV
        scan = ["--measured", "scan.dat"]
        self.assert_refusals([
            ("unreadable energy", ["Fe", "K"] + scan, ["7000 1.0", "7001 1.1", "7OO2 1.2"], r"scan\.dat:3: '7OO2' is not a number \(energy\)"),
            ("unreadable value", ["Fe", "K"] + scan, ["# c", "7000 1.0", "7001 x"], r"scan\.dat:3: 'x' is not a number \(value\)"),
            ("not a finite value", ["Fe", "K"] + scan, ["7000 1.0", "7001 nan"], r"scan\.dat:2: 'nan' is not a finite number"),
            ("three columns", ["Fe", "K"] + scan, ["7000 1.0", "7001 1.0 3"], r"scan\.dat:2: 3 values where energy and value"),
            ("one column", ["Fe", "K"] + scan, ["7000 1.0", "7001.5"], r"scan\.dat:2: 1 value where energy and value"),
            ("falling energy", ["Fe", "K"] + scan, ["7000 1.0", "7002 1.1", "7001 1.2"], r"scan\.dat:3: energy 7001 eV falls below the previous energy 7002 eV"),
            ("repeated energy", ["Fe", "K"] + scan, ["7000 1.0", "", "7000.0 1.1"], r"scan\.dat:3: energy 7000.0 eV repeats the previous energy 7000 eV"),
            ("count not a number", ["Fe", "K"] + scan, ["Fe scan", "many", "7000 1.0"], r"scan\.dat:2: 'many' is not the number of points"),
            ("one row", ["Fe", "K"] + scan, ["7000 1.0"], r"scan\.dat: a scan needs at least 2"),
            ("empty scan", ["Fe", "K"] + scan, ["# nothing"], r"scan\.dat: no energy/value rows"),
            ("missing scan", ["Fe", "K", "--measured", "missing.dat"], None, r"missing\.dat: No such file"),
            ("scan above the table", ["Fe", "K", "--to", "2"] + scan, ["14000 1.0", "14300 1.0"], r"scan\.dat:2: energy 14300 eV lies outside the table's 10 to 14224 eV"),
            ("scan below the table", ["Fe", "K"] + scan, ["# low", "5 1.0", "20 1.0"], r"scan\.dat:2: energy 5 eV lies outside"),
            ("edge moves the post-edge off the scan", ["Fe", "K", "--to", "2", "--normalise", "--edge", "7300"] + scan,
             good, r"scan\.dat: the scan has no post-edge: it ends at 7199 eV, below the edge \(7300 eV\); "
                   r"normalising needs at least 3 there\n"),
        ])

    def test_scans_too_short_for_normalising_are_refused_with_an_option_that_succeeds(self):
        def scan(low, high, step):
            energies, counts = beamline_scan(low, high, step)
            return ["Se K edge", str(len(energies))] + [f"{e:.1f} {c}" for e, c in zip(energies, counts)]

        def scaled(lines, factor):
            return lines[:2] + [f"{line.split()[0]} {float(line.split()[1]) * factor!r}" for line in lines[2:]]

        def outlier(lines, at, value):
            return lines[:at] + [f"{lines[at].split()[0]} {value!r}"] + lines[at + 1:]
        normalise = ["Se", "K", "--to", "4", "--measured", "scan.dat", "--normalise"]
        self.assert_refusals([
            ("starts above the edge", normalise, scan(5, 40, 1.0),
             r"scan\.dat: the scan has no pre-edge: it starts at 12663 eV, above the Se K edge \(12658 eV\); "
             r"normalising needs at least 3 there\n"),
            ("starts just below the edge", normalise, scan(-4, 40, 1.0),
             r"scan\.dat: the scan has no pre-edge: it starts at 12654 eV, less than 5 eV below the Se K edge"),
            ("pre-edge of two points", normalise, scan(-8, 40, 2.0),
             r"scan\.dat: the scan's pre-edge is too short: it starts at 12650 eV, and 2 points lie 5 eV or more "
             r"below the Se K edge \(12658 eV\); normalising needs at least 3 there\n"),
            ("pre-edge points only near the edge", normalise, scan(-12, 40, 2.0),
             r"scan\.dat: the pre-edge window \(12646 to 12648 eV, from the scan's first point to 10 eV below the "
             r"edge\) holds 2 scan points, at least 3 are needed; --pre-edge-window 12646:12652 takes the 4 points"),
            ("ends at the white line", normalise, scan(-40, 6, 1.0),
             r"scan\.dat: the scan has no post-edge: it ends at 12664 eV, less than 5 eV above the white line at "
             r"12662 eV; normalising needs at least 3 there\n"),
            ("post-edge of one point", normalise, scan(-40, 9, 1.0),
             r"scan\.dat: the scan's post-edge is too short: it ends at 12667 eV, and 1 point lies 5 eV or more "
             r"above the white line at 12662 eV"),
            ("ends below the edge", normalise, scan(-40, -3, 1.0),
             r"scan\.dat: the scan has no post-edge: it ends at 12655 eV, below the Se K edge"),
            ("post-edge points only near the white line", normalise, scan(-40, 18, 1.0),
             r"scan\.dat: the post-edge window \(12677 to 12676 eV, .*\) holds 0 scan points, at least 3 are "
             r"needed; --post-edge-window 12667:12676 takes the 10 points from 12667 to 12676 eV\n"),
            ("pre-edge window at the edge", normalise + ["--pre-edge-window", "12620:12655"], scan(-40, 45, 2.0),
             r"scan\.dat: the pre-edge window \(12620 to 12655 eV, as given\) reaches above 12653 eV, within 5 eV "
             r"of the edge; --pre-edge-window 12618:12652 in place of --pre-edge-window 12620:12655 takes"),
            ("post-edge window on the white line", normalise + ["--post-edge-window", "12664:12700"],
             scan(-40, 45, 2.0), r"scan\.dat: the post-edge window \(12664 to 12700 eV, as given\) reaches below "
                                 r"12667 eV, within 5 eV of the white line or the edge; --post-edge-window 12668:12702"),
            ("post-edge window off the scan", normalise + ["--post-edge-window", "12800:12900"], scan(-40, 45, 2.0),
             r"scan\.dat: the post-edge window \(12800 to 12900 eV, as given\) holds 0 scan points"),
            ("narrow pre-edge width", normalise + ["--pre-edge", "1"], scan(-40, 45, 2.0),
             r"scan\.dat: the pre-edge window \(12647 to 12648 eV, 1 eV wide, ending 10 eV below the edge\) holds "
             r"1 scan point, at least 3 are needed; --pre-edge-window 12618:12652 in place of --pre-edge 1 takes"),
            # Both windows short: one line names both, and the two options it gives succeed together.
            ("both default windows short", normalise, scan(-12, 18, 2.0),
             r"scan\.dat: the pre-edge window \(12646 to 12648 eV, .*\) holds 2 scan points, at least 3 are needed; "
             r"--pre-edge-window 12646:12652 takes the 4 points from 12646 to 12652 eV\. Also the post-edge window "
             r"\(12677 to 12676 eV, .*\) holds 0 scan points, at least 3 are needed; --post-edge-window 12668:12676 "
             r"takes the 5 points from 12668 to 12676 eV\n"),
            # Values so far from 1 that the fit's sums overflow or underflow: the value farthest from 1 is
            # named, whether all lie there or one alone.
            ("counts scaled by 1e160", normalise, scaled(scan(-40, 45, 2.0), 1e160),
             r"scan\.dat:\d+: value \S+e\+16\d lies too far from 1 for the fit in double precision; the values in "
             r"the fit windows must lie between 1e-100 and 1e100 \(scale them all by one power of ten, or mend "
             r"this one\)\n"),
            ("counts scaled by 1e-170", normalise, scaled(scan(-40, 45, 2.0), 1e-170),
             r"scan\.dat:\d+: value \S+e-16\d lies too far from 1 for the fit"),
            ("one count of 1e250", normalise, outlier(scan(-40, 45, 2.0), 12, 1e250),
             r"scan\.dat:13: value 1e\+250 lies too far from 1 for the fit"),
            ("both widths narrow", normalise + ["--pre-edge", "1", "--post-edge", "1"], scan(-40, 45, 2.0),
             r"scan\.dat: the pre-edge window \(.*\) holds 1 scan point, at least 3 are needed; --pre-edge-window "
             r"12618:12652 in place of --pre-edge 1 takes .*\. Also the post-edge window \(.*\) holds 1 scan point, "
             r"at least 3 are needed; --post-edge-window \S+ in place of --post-edge 1 takes"),
        ])


class Refusals(RefusalCase):
    def test_each_bad_request_is_refused(self):
        self.assert_refusals([
            ("unknown element", ["Xx", "K"], None, r"unknown element 'Xx'"),
            ("no Chantler table", ["Np", "K"], None, r"Np \(Z = 93\): Chantler's tabulation covers Z = 1 to 92"),
            ("edge below the grid", ["Gd", "N6"], None, r"the Gd N6 edge \(8\.6 eV\) lies below kkfprime's grid"),
            ("unknown edge", ["Fe", "Q"], None, r"Fe has no Q edge; its edges are K, L1"),
            ("edge above the table end", ["Fe", "K", "--to", "1"], None, r"--to 1 ends the table at 7112 eV, not above"),
            ("output exists", ["Fe", "K", "-o", "exists.dat"], None, r"exists\.dat exists; --force overwrites it"),
        ])

    def test_force_replaces_an_existing_output(self):
        write_lines(self.path("fe.dat"), ["old"])
        self.prepare("Fe", "K", "--to", "2", "-o", "fe.dat", "--force")
        count, energies, _ = read_table(self.path("fe.dat"))
        self.assertEqual((count, energies[-1]), (28429, 14224.0))

    def test_command_line_conventions(self):
        version = self.prepare_as_program("--version")
        self.assertRegex(version.stdout, r"^kkfprime-prepare \d+\.\d+\.\d+$")
        usage = self.prepare_as_program("--help")
        self.assertIn("Gd L3 (7243 eV)   2.68 / +2.33", usage.stdout)
        self.assertIn("500 keV", usage.stdout)
        for arguments, message in ((["Fe"], "the following arguments are required: edge"),
                                   (["Fe", "K", "--normalise"], "--normalise needs --measured"),
                                   (["Fe", "K", "--to", "-3"], "'-3' is not a positive number"),
                                   (["Fe", "K", "--measured", "s.dat", "--normalise", "--pre-edge-window",
                                     "12640:12620"], "'12640:12620' is not LOW:HIGH in eV with LOW below HIGH"),
                                   (["Fe", "K", "--measured", "s.dat", "--normalise", "--post-edge-window", "12700"],
                                    "'12700' is not LOW:HIGH"),
                                   (["Fe", "K", "--measured", "s.dat", "--normalise", "--pre-edge", "5",
                                     "--pre-edge-window", "1:2"], "not allowed with argument --pre-edge")):
            with self.subTest(arguments=arguments):
                run = self.prepare_as_program(*arguments, status=2)
                self.assertIn(message, run.stderr)
                self.assertEqual(os.listdir(self.directory), [])


class EndToEndIron(PrepareCase):
    def test_a_normalised_scan_in_a_table_to_ten_times_the_edge(self):
        energies = iron_scan_energies()
        write_lines(self.path("scan.dat"), ["Fe foil, fluorescence", "999"] +
                    [f"{e:.1f} {v:.6f}" for e, v in zip(energies, raw_iron_scan(energies))])
        self.prepare_as_program("Fe", "K", "--to", "10", "--measured", "scan.dat", "--normalise", "-o", "fe.dat")
        self.assert_edge_f1("Fe", FE_K, "fe.dat", 1.0)


class EndToEndGadolinium(PrepareCase):
    def test_the_default_table_at_an_l3_edge(self):
        self.prepare_as_program("Gd", "L3")
        count, energies, _ = read_table(self.path("gd-l3-edge.dat"))
        self.assertEqual(count, len(energies))
        self.assert_edge_f1("Gd", GD_L3, "gd-l3-edge.dat", 1.2)


if __name__ == "__main__":
    try:
        import numpy as np
        import xraydb
    except ImportError as missing:
        print(f"skipped: {missing.name} is missing (apt-get install python3-xraydb python3-numpy)")
        sys.exit(77)
    # Python's own warning filters: the tool's dependencies may warn about
    # their own dependencies, which is no finding of these tests.
    TOOL = load_tool() if is_python_script(PREPARE) else None
    unittest.main(warnings=False)
