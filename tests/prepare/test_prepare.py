#!/usr/bin/python3
"""Tests of kkfprime-prepare, and end to end through the kkfprime binary.

Most cases call the tool's main() in this process with the arguments a user
would type, standard output and standard error captured, which spares each
case Python's start and the tabulation's loading; the command-line
conventions and the end-to-end runs start it as a program.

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
PREPARE = os.environ.get("KKFPRIME_PREPARE", os.path.join(ROOT, "scripts", "kkfprime-prepare"))
KKFPRIME = os.environ.get("KKFPRIME", os.path.join(ROOT, "build", "kkfprime"))

FE_K = 7112.0
GD_L3 = 7243.0


def read_table(path):
    """The count line and the energy/f'' rows of a kkfprime input file."""
    with open(path) as table:
        count = int(table.readline())
        text = table.read()
    lines = text.count("\n")
    rows = np.array(text.split(), dtype=float).reshape(lines, 2)   # exactly two values a line
    return count, rows[:, 0], rows[:, 1]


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
        """Runs the tool's main() in the test directory."""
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


class Normalisation(PrepareCase):
    def test_a_scaled_noisy_scan_is_brought_back_onto_chantler(self):
        energies = iron_scan_energies()
        write_lines(self.path("scan.dat"), [f"{e:.1f} {v:.6f}" for e, v in zip(energies, raw_iron_scan(energies))])
        run = self.prepare("Fe", "K", "--to", "10", "--measured", "scan.dat", "--normalise", "-o", "fe.dat")
        _, table_energies, f2 = read_table(self.path("fe.dat"))
        inside = (table_energies >= energies[0]) & (table_energies <= energies[-1])
        self.assertEqual(inside.sum(), len(energies))
        deviation = np.abs(f2[inside] - xraydb.f2_chantler("Fe", table_energies[inside]))
        self.assertLess(deviation.max(), 0.05)

        fit = re.search(r"normalised: f'' = (\S+) x value - (\S+), fitted to Chantler's f'' in the "
                        r"pre-edge 6992 to 7092 eV \(201 points\) and the post-edge 7162 to 7262 eV "
                        r"\(201 points\)", run.stdout)
        self.assertIsNotNone(fit, run.stdout)
        self.assertAlmostEqual(float(fit.group(1)) * 37.0, 1.0, delta=0.01)
        self.assertAlmostEqual(float(fit.group(2)), 120.0 / 37.0, delta=0.05)
        for side, table_energy, scan_energy in (("low", 6961.5, 6962), ("high", 7262.5, 7262)):
            self.assertRegex(run.stdout, rf"{side} join: table \S+ e at {table_energy:g} eV, "
                                         rf"scan \S+ e at {scan_energy:g} eV \(step [-+]0\.0\d+ e\)")

    def test_window_widths_and_the_edge_move_the_fit_windows(self):
        energies = iron_scan_energies()
        write_lines(self.path("scan.dat"), [f"{e:.1f} {v:.6f}" for e, v in zip(energies, raw_iron_scan(energies))])
        cases = [
            (["--pre-edge", "50", "--post-edge", "30"], "pre-edge 7042 to 7092 eV", "post-edge 7162 to 7192 eV"),
            (["--edge", "7120"], "pre-edge 7000 to 7100 eV", "post-edge 7170 to 7270 eV"),
        ]
        for options, pre, post in cases:
            with self.subTest(options=options):
                run = self.prepare("Fe", "K", "--to", "10", "--measured", "scan.dat", "--normalise",
                                   "-o", "fe.dat", "--force", *options)
                self.assertIn(f"the {pre}", run.stdout)
                self.assertIn(f"the {post}", run.stdout)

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


class RefusalCase(PrepareCase):
    """Bad input: one line naming the file and line where there is one, exit
    status 1, and no table written; an existing output stays as it was."""

    def assert_refusals(self, cases):
        write_lines(self.path("exists.dat"), ["old"])
        for name, arguments, lines, message in cases:
            with self.subTest(case=name):
                if os.path.exists(self.path("scan.dat")):
                    os.unlink(self.path("scan.dat"))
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
            ("pre-edge window empty", ["Fe", "K", "--normalise"] + scan, [f"{7095 + k} 1.0" for k in range(200)],
             r"scan\.dat: the pre-edge window \(6992 to 7092 eV\) holds 0 scan points, at least 5 are needed; widen it with --pre-edge"),
            ("post-edge window short", ["Fe", "K", "--normalise"] + scan, [f"{7000 + k} 1.0" for k in range(166)],
             r"scan\.dat: the post-edge window \(7162 to 7262 eV\) holds 4 scan points, .* --post-edge"),
            ("edge moves a window off the scan", ["Fe", "K", "--normalise", "--edge", "7300"] + scan, good,
             r"scan\.dat: the post-edge window \(7350 to 7450 eV\) holds 0 scan points"),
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
                                   (["Fe", "K", "--to", "-3"], "'-3' is not a positive number")):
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
    TOOL = load_tool()
    unittest.main(warnings=False)
