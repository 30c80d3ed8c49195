"""The Python module kkfprime against the program: rows bit for bit, the reader, conditions, threads."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from decimal import Decimal

import numpy as np

import kkfprime

PROGRAM = os.environ["KKFPRIME"]                # the program
REFERENCE_ROWS = os.environ["KKF_REFERENCE"]    # tests/drivers/reference_rows: the plain sum's rows as bits
WRITER = os.environ["KKF_WRITER"]               # tests/drivers/writer_driver: the program's list-directed writer
EXAMPLE = os.environ["KKF_EXAMPLE"]             # examples/fe-k-edge.dat

WORKED = "5\n5.0 1.0\n12.0 4.0\n20.0 3.0\n26.0 2.5\n31.0 2.5\n"


def bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def descriptors_open_on(path):
    """The file descriptors of this process open on `path` (None where /proc/self/fd is missing)."""
    if not os.path.isdir("/proc/self/fd"):
        return None
    found = []
    for fd in os.listdir("/proc/self/fd"):
        try:
            if os.path.samefile(os.readlink(f"/proc/self/fd/{fd}"), path):
                found.append(fd)
        except OSError:
            pass
    return found


def table_text(energy, fpp):
    return f"{len(energy)}\n" + "".join(f"{e!r} {f!r}\n" for e, f in zip(energy, fpp))


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kkfprime-module-")
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text, mode="w"):
        with open(self.path(name), mode, newline="" if mode == "w" else None) as stream:
            stream.write(text)
        return self.path(name)

    def reference(self, name, first_row, last_row):
        """The plain sum's rows as (energy, f', f'') bits, from the program's own code, and the number of
        the MATH condition that ended them (0 for none)."""
        done = subprocess.run([REFERENCE_ROWS, name, str(first_row), str(last_row)], cwd=self.folder,
                              capture_output=True, text=True, timeout=300)
        rows = [tuple(int(field, 16) for field in line.split()[1:]) for line in done.stdout.splitlines()]
        if done.returncode == 0:
            return rows, 0
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertTrue(done.stderr.startswith("\r\nrun-time error M"), done.stderr)
        return rows, int(done.stderr[17:21])

    def program_rows(self, name, low_answer, high_answer):
        """The result file the program writes for the two range answers."""
        answers = f"n\n{name}\nresult.out\n{low_answer!r}\n{high_answer!r}\ny\nn\n"
        if os.path.exists(self.path("result.out")):
            os.remove(self.path("result.out"))  # a range without rows leaves the file as it finds it
        done = subprocess.run([PROGRAM], input=answers.encode(), cwd=self.folder, capture_output=True, timeout=300)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        with open(self.path("result.out"), "rb") as stream:
            return stream.read().decode("ascii")

    def assert_rows(self, name, energy, fpp, first, last, threads_list=(1, 2)):
        """The module's rows equal the plain sum's bits (or raise its MATH condition) for each thread count,
        and the program's result file holds them as text; returns them."""
        first_row, last_row = round(2 * first - 19), round(2 * last - 19)
        expected, math_number = self.reference(name, first_row, last_row)
        for threads in threads_list:
            if math_number:
                with self.assertRaises(kkfprime.MathError) as raised:
                    kkfprime.transform(energy, fpp, first, last, threads=threads)
                self.assertEqual(raised.exception.number, math_number)
                continue
            self.assertEqual(len(expected), last_row - first_row + 1)
            rows = kkfprime.transform(energy, fpp, first, last, threads=threads)
            for array in rows:
                self.assertEqual(array.dtype, np.float64)
            got = [tuple(bits(float(a[k])) for a in rows) for k in range(len(rows[0]))]
            self.assertEqual(got, expected, f"{name}, {threads} threads")
        if math_number:
            return None
        self.assertEqual(self.program_rows(name, first - 9.5, last - 9.5), program_text(rows))
        return rows


def program_text(rows):
    """The result-file records the program's own writer makes of the module's rows."""
    tokens = []
    for k in range(len(rows[0])):
        tokens += ["w"] + [f"D{bits(float(array[k])):x}" for array in rows]
    done = subprocess.run([WRITER] + tokens, capture_output=True, timeout=60)
    # The console does not show the blank that starts every record.
    return "".join(" " + line + "\r\n" for line in done.stdout.decode("ascii").split("\r\n")[:-1])


class RowsBitForBit(Folder):
    def test_worked_example(self):
        self.write("worked.dat", WORKED)
        energy, fpp = kkfprime.read_spectrum(self.path("worked.dat"))
        fp = self.assert_rows("worked.dat", energy, fpp, 15.5, 16.5)[1]
        self.assertEqual([bits(v) for v in fp],
                         [bits(-1.3866785722063715), bits(-1.2273038056574674), bits(-1.0814522858562359)])
        text = self.program_rows("worked.dat", 6.0, 7.0)
        self.assertEqual(text.splitlines()[0], "       15.500000000000000       -1.386678572206372        3.562500000000000")

    def test_iron_example_over_its_edge_and_the_programs_result_file(self):
        shutil.copy(EXAMPLE, self.path("fe.dat"))
        energy, fpp = kkfprime.read_spectrum(self.path("fe.dat"))
        rows = self.assert_rows("fe.dat", energy, fpp, 6962.0, 7262.0, threads_list=(2,))
        self.assertEqual(len(rows[1]), 601)

    def test_random_tables(self):
        generator = random.Random(20261212)
        for case in range(60):
            count = generator.randint(1, 40)
            energy, e = [], generator.uniform(0.5, 30.0)
            for _ in range(count):
                energy.append(e)
                step = generator.choice([0.0, 0.5, 1.0, generator.uniform(0.1, 9.0)])  # repeats, grid steps
                e = round(e + step, 1) if generator.random() < 0.5 else e + step
            if generator.random() < 0.3:
                energy = [round(v * 2) / 2 for v in energy]  # every energy on the 0.5 eV grid
                energy.sort()
            fpp = [generator.choice([0.0, generator.uniform(-5, 50), generator.uniform(-1, 1) * 1e250,
                                     generator.uniform(0, 1e-300)]) for _ in range(count)]
            name = f"random{case}.dat"
            self.write(name, table_text(energy, fpp))
            top = int(energy[-1])
            # Rows from grid point 1 up to the last one the table fills, 2 * top - 5.
            last_filled = 2 * top - 5
            first_row = generator.randint(1, max(1, last_filled))
            last_row = max(min(first_row + generator.randint(0, 30), last_filled), first_row - 1)
            first, last = 9.5 + first_row / 2, 9.5 + last_row / 2
            with self.subTest(case=case, count=count, top=top):
                read_energy, read_fpp = kkfprime.read_spectrum(self.path(name))
                self.assertEqual([bits(v) for v in read_energy], [bits(v) for v in energy])
                self.assertEqual([bits(v) for v in read_fpp], [bits(v) for v in fpp])
                self.assert_rows(name, energy, fpp, first, last)

    def test_any_real_dtype_is_taken_as_64_bit(self):
        energy32 = np.array([5, 12, 20, 26, 31], dtype=np.float32)
        fpp_int = np.array([1, 4, 3, 2, 2], dtype=np.int64)
        rows = kkfprime.transform(energy32, fpp_int, 15.5, 16.5)
        again = kkfprime.transform(energy32.astype(np.float64), fpp_int.astype(np.float64), 15.5, 16.5)
        for a, b in zip(rows, again):
            self.assertEqual(a.tobytes(), b.tobytes())

    def test_ranges(self):
        energy, fpp = [5.0, 12.0, 20.0, 26.0, 31.0], [1.0, 4.0, 3.0, 2.5, 2.5]
        cases = [
            # first, last, energies of the rows
            (15.5, 15.5, [15.5]),
            (15.3, 16.2, [15.5, 16.0]),      # grid points inside the energies given
            (16.5, 15.5, []),                # falling: no row
            (10.0, 10.0, [10.0]),            # the grid's first point
            (37.5, 38.0, [37.5, 38.0]),      # up to point 57 = 2 * 31 - 5, the last the table fills
            (500009.5, 38.5, []),            # falling, past the filled points: still no row
        ]
        for first, last, energies in cases:
            with self.subTest(first=first, last=last):
                rows = kkfprime.transform(energy, fpp, first, last)
                self.assertEqual(rows[0].tolist(), energies)
                self.assertEqual(len(rows[1]), len(energies))

    def test_rows_the_table_never_filled_are_refused(self):
        worked = [5.0, 12.0, 20.0, 26.0, 31.0], [1.0, 4.0, 3.0, 2.5, 2.5]
        iron = [5.0, 28000.9], [1.0, 1.0]
        cases = [
            # table, first, last, what the message must name
            (worked, 15.5, 38.5, "above 38.0 eV, the highest grid point this table fills (the program's range answer 28.5)"),
            (worked, 38.5, 38.5, "above 38.0 eV"),
            (worked, 500009.5, 500009.5, "above 38.0 eV"),
            (iron, 30000.0, 30100.0, "above 28007.0 eV, the highest grid point this table fills (the program's range answer 27997.5)"),
            (([1.0, 2.9], [1.0, 1.0]), 10.0, 10.0, "the table is too short to give any row"),
        ]
        for (energy, fpp), first, last, text in cases:
            with self.subTest(first=first, last=last):
                with self.assertRaises(ValueError) as raised:
                    kkfprime.transform(energy, fpp, first, last)
                self.assertIn(text, str(raised.exception))


class Reading(Folder):
    def test_files_read_as_the_program_reads_them(self):
        cases = [
            # what, file bytes, energies, f''
            ("D exponents", b"2\n1.5D1 2d0\n3.1D+1 -4.5D-1\n", [15.0, 31.0], [2.0, -0.45]),
            ("commas and blanks", b"2\n5.0,1.0\n  12.0 ,  4.0\n", [5.0, 12.0], [1.0, 4.0]),
            ("repeat count", b"2\n2*7.5\n9 3\n", [7.5, 9.0], [7.5, 3.0]),
            ("a null value keeps what the table held", b"2\n5 1\n12,,\n", [5.0, 12.0], [1.0, 0.0]),
            ("CR LF records", b"2\r\n5.0 1.0\r\n12.0 4.0\r\n", [5.0, 12.0], [1.0, 4.0]),
            ("values over two records", b"2\n5.0\n1.0\n12.0 4.0 extra\n", [5.0, 12.0], [1.0, 4.0]),
        ]
        for what, contents, energy, fpp in cases:
            with self.subTest(what):
                self.write("table.dat", contents, mode="wb")
                read_energy, read_fpp = kkfprime.read_spectrum(self.path("table.dat"))
                self.assertEqual(read_energy.tolist(), energy)
                self.assertEqual(read_fpp.tolist(), fpp)

    def test_bad_files_raise_the_programs_numbers(self):
        cases = [
            ("a short file", b"3\n5 1\n12 4\n", 6501),
            ("a word for a number", b"2\n5 1\n12 four\n", 6103),
            ("a bad count", b"two\n", 6101),
            ("a quoted number", b"1\n'5' 1\n", 6504),
            ("an empty file", b"", 6501),
        ]
        for what, contents, number in cases:
            with self.subTest(what):
                self.write("bad.dat", contents, mode="wb")
                with self.assertRaises(kkfprime.Error) as raised:
                    kkfprime.read_spectrum(self.path("bad.dat"))
                self.assertEqual((raised.exception.letter, raised.exception.number), ("F", number))
                self.assertTrue(raised.exception.message)
                self.assertNotIsInstance(raised.exception, kkfprime.MathError)
                # The next read is unharmed.
                self.write("good.dat", WORKED)
                self.assertEqual(len(kkfprime.read_spectrum(self.path("good.dat"))[0]), 5)

    def test_the_next_call_works_after_each_condition_with_no_unit_left_connected(self):
        os.mkdir(self.path("folder.dat"))
        cases = [
            # what, file bytes (None: the folder), the exception, its number
            ("an end of file", b"3\n5 1\n12 4\n", kkfprime.Error, 6501),
            ("a bad number", b"2\n5 1\n12 four\n", kkfprime.Error, 6103),
            ("a repeat count of zero", b"2\n0*5 1\n", kkfprime.Error, 6502),
            ("a count below 1", b"0\n", ValueError, None),
            ("a last energy of 500001 eV", b"1\n500001 1\n", ValueError, None),
            ("a folder", None, kkfprime.Error, 6414),
        ]
        for what, contents, exception, number in cases:
            with self.subTest(what):
                name = self.path("folder.dat") if contents is None else self.write("table.dat", contents, mode="wb")
                with self.assertRaises(exception) as raised:
                    kkfprime.read_spectrum(name)
                if number is not None:
                    self.assertEqual(raised.exception.number, number)
                open_on = descriptors_open_on(name)
                if open_on is not None:
                    self.assertEqual(open_on, [], "the file is still connected")
                # The same name, now a good table, reads from its start.
                if contents is not None:
                    self.write("table.dat", WORKED)
                    self.assertEqual(kkfprime.read_spectrum(name)[0].tolist(), [5.0, 12.0, 20.0, 26.0, 31.0])
                self.assertEqual(len(kkfprime.read_spectrum(self.write("good.dat", WORKED))[0]), 5)
                # A MATH condition of the sum leaves the reader unharmed as well.
                with self.assertRaises(kkfprime.MathError):
                    kkfprime.transform([5.0, 40.0], [1e308, 1e308], 10.0, 11.0)
                self.assertEqual(len(kkfprime.read_spectrum(self.path("good.dat"))[0]), 5)

    def test_the_result_writer_raises_its_condition_and_leaves_no_unit_connected(self):
        from kkfprime import _core
        rows = ([10.0, 10.5], [1.0, 2.0], [3.0, 4.0])
        os.mkdir(self.path("folder.out"))
        with self.assertRaises(kkfprime.Error) as raised:
            _core.write_result_file(self.path("folder.out"), *rows)
        self.assertEqual((raised.exception.letter, raised.exception.number), ("F", 6414))
        # The next write connects the result unit afresh and writes every row.
        _core.write_result_file(self.path("good.out"), *rows)
        open_on = descriptors_open_on(self.path("good.out"))
        if open_on is not None:
            self.assertEqual(open_on, [], "the result file is still connected")
        with open(self.path("good.out"), "rb") as result:
            self.assertEqual(result.read(), kkfprime.result_text(*rows))

    def test_a_path_of_259_characters_is_read_and_one_of_260_refused(self):
        folder = self.path("s" * 100)
        os.mkdir(folder)
        stem = "x" * (259 - len(folder) - 1 - len(".dat"))
        longest = os.path.join(folder, stem + ".dat")
        self.assertEqual(len(longest), 259)
        with self.assertRaises(FileNotFoundError):
            kkfprime.read_spectrum(longest)
        with open(longest, "w") as stream:
            stream.write(WORKED)
        self.assertEqual(kkfprime.read_spectrum(longest)[1].tolist(), [1.0, 4.0, 3.0, 2.5, 2.5])
        with self.assertRaises(ValueError):
            kkfprime.read_spectrum(os.path.join(folder, stem + "x.dat"))

    def test_refusals(self):
        self.write("none.dat", b"0\n", mode="wb")
        with self.assertRaises(ValueError):
            kkfprime.read_spectrum(self.path("none.dat"))
        missing = self.path("missing.dat")
        with self.assertRaises(FileNotFoundError):
            kkfprime.read_spectrum(missing)
        self.assertFalse(os.path.exists(missing), "a read must not create the file")


class MathErrors(Folder):
    def test_overflows_raise_math_error_and_the_next_call_is_right(self):
        cases = [
            ("an overflow at the first row", [5.0, 40.0], [1e308, 1e308], 10.0, 11.0),
            ("an overflow in the middle of a range", [5.0, 20.0, 40.0], [1.0, 1.0, 1e305], 15.5, 24.5),
            ("an overflow in the interpolation", [5.0, 12.0, 20.0], [1.0, 1.5e308, -1.5e308], 15.5, 16.5),
        ]
        for what, energy, fpp, first, last in cases:
            with self.subTest(what):
                with self.assertRaises(kkfprime.MathError) as raised:
                    kkfprime.transform(energy, fpp, first, last)
                error = raised.exception
                self.assertEqual((error.letter, error.number, error.message),
                                 ("M", 6104, "floating-point error: overflow"))
                self.assertIsInstance(error, kkfprime.Error)
                self.assertIsInstance(error, FloatingPointError)
                fp = kkfprime.transform([5.0, 12.0, 20.0, 26.0, 31.0], [1.0, 4.0, 3.0, 2.5, 2.5], 15.5, 15.5)[1]
                self.assertEqual(bits(fp[0]), bits(-1.3866785722063715))

    def test_nothing_is_written_to_standard_error(self):
        script = ("import kkfprime\n"
                  "try:\n    kkfprime.transform([5.0, 40.0], [1e308, 1e308], 10.0, 11.0)\n"
                  "except kkfprime.MathError:\n    print('raised')\n")
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "raised\n", ""))


class Refusals(unittest.TestCase):
    def test_value_errors(self):
        energy, fpp = [5.0, 12.0, 31.0], [1.0, 4.0, 2.5]
        cases = [
            ("different lengths", ([5.0, 12.0], [1.0]), (15.5, 16.0)),
            ("no entry", ([], []), (15.5, 16.0)),
            ("more than 1000000 entries", (np.arange(1000001.0) * 1e-3, np.zeros(1000001)), (15.5, 16.0)),
            ("a NaN f''", (energy, [1.0, float("nan"), 2.5]), (15.5, 16.0)),
            ("an infinite energy", ([5.0, float("inf"), 31.0], fpp), (15.5, 16.0)),
            ("a last energy of 500001 eV", ([5.0, 500001.0], [1.0, 1.0]), (15.5, 16.0)),
            ("a range below the grid", (energy, fpp), (9.5, 16.0)),
            ("a range above the grid", (energy, fpp), (15.5, 500010.0)),
            ("a NaN range", (energy, fpp), (float("nan"), 16.0)),
            ("a 2-D table", ([[5.0, 12.0]], [[1.0, 4.0]]), (15.5, 16.0)),
        ]
        for what, (e, f), (first, last) in cases:
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    kkfprime.transform(e, f, first, last)
        with self.assertRaises(ValueError):
            kkfprime.transform(energy, fpp, 15.5, 16.0, threads=0)


class Threads(unittest.TestCase):
    def test_two_python_threads_at_once_get_their_own_rows(self):
        tables = [
            ([5.0, 12.0, 20.0, 26.0, 31.0], [1.0, 4.0, 3.0, 2.5, 2.5], 10.0, 38.0),
            (list(np.arange(1.0, 3001.0)), list(1.0 + np.sin(np.arange(3000.0) / 50.0)), 100.0, 2900.0),
        ]
        in_turn = [kkfprime.transform(*table) for table in tables]
        results = [None, None]
        start = threading.Barrier(2)

        def run(k):
            start.wait()
            for _ in range(3):
                results[k] = kkfprime.transform(*tables[k])

        workers = [threading.Thread(target=run, args=(k,)) for k in range(2)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        for expected, got in zip(in_turn, results):
            for a, b in zip(expected, got):
                self.assertEqual(a.tobytes(), b.tobytes())


class ReadingThreads(Folder):
    def test_two_python_threads_read_at_once_300_reads_each(self):
        names = [self.write("worked.dat", WORKED), EXAMPLE]
        short = self.write("short.dat", b"3\n5 1\n12 4\n", mode="wb")
        in_turn = [kkfprime.read_spectrum(name) for name in names]
        failures = [[], []]
        start = threading.Barrier(2)

        def run(k):
            start.wait()
            for n in range(300):
                # The second thread meets a condition every tenth read.
                if k == 1 and n % 10 == 9:
                    try:
                        kkfprime.read_spectrum(short)
                        failures[k].append(f"read {n}: no condition")
                    except kkfprime.Error as error:
                        if error.number != 6501:
                            failures[k].append(f"read {n}: F{error.number}")
                    continue
                energy, fpp = kkfprime.read_spectrum(names[k])
                if energy.tobytes() != in_turn[k][0].tobytes() or fpp.tobytes() != in_turn[k][1].tobytes():
                    failures[k].append(f"read {n}: other values")

        workers = [threading.Thread(target=run, args=(k,)) for k in range(2)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        self.assertEqual(failures, [[], []])


class Documentation(unittest.TestCase):
    def test_version_and_docstrings(self):
        self.assertRegex(kkfprime.__version__, r"^\d+\.\d+\.\d+$")
        for function in (kkfprime.read_spectrum, kkfprime.transform, kkfprime.result_text, kkfprime.plot):
            self.assertIn("Returns", function.__doc__)
        self.assertIn("x + 9.5 eV", kkfprime.__doc__)
        self.assertTrue(kkfprime.Error.__doc__ and kkfprime.MathError.__doc__)


if __name__ == "__main__":
    unittest.main()
