#!/usr/bin/python3
"""The Python module against the program on the same job: T = 30,000, 400 rows around 7,000 eV.

Usage: bench_module.py KKFPRIME MODULE_DIR [RUNS]

Times, in interleaved runs, the program as a user runs it (start, reading the
table, the grid, the rows written to a file) and the module's read_spectrum
plus transform on the same file and range, and prints the medians and their
ratio. The rows of both are compared bit for bit first.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

program, module_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
sys.path.insert(0, module_dir)
import kkfprime  # noqa: E402

TOP = 30000
FIRST, LAST = 6900.0, 7099.5  # 400 grid points; the program's answers are 9.5 eV lower

folder = tempfile.mkdtemp(prefix="kkfprime-bench-")
table = os.path.join(folder, "table.dat")
with open(table, "w") as out:
    # A smooth f'' with an absorption edge at 7112 eV, 15000 entries up to 30000.25 eV.
    out.write("15000\n")
    for k in range(1, 15001):
        e = 2.0 * k if k < 15000 else TOP + 0.25
        out.write(f"{e!r} {0.4 + 2000.0 / e + (0.0 if e < 7112.0 else 3.5 * 7112.0 / e)!r}\n")
answers = f"n\ntable.dat\nresult.out\n{FIRST - 9.5!r}\n{LAST - 9.5!r}\ny\nn\n".encode()


def run_program():
    start = time.perf_counter()
    subprocess.run([program], input=answers, cwd=folder, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def run_module():
    start = time.perf_counter()
    energy, fpp = kkfprime.read_spectrum(table)
    rows = kkfprime.transform(energy, fpp, FIRST, LAST)
    return time.perf_counter() - start, rows


run_program()
_, rows = run_module()
with open(os.path.join(folder, "result.out")) as result:
    written = [float(line.split()[0]) for line in result]
assert written == rows[0].tolist() and len(written) == 400, "the module's rows are not the program's"

program_times, module_times = [], []
for _ in range(runs):
    program_times.append(run_program())
    module_times.append(run_module()[0])
p, m = statistics.median(program_times), statistics.median(module_times)
print(f"T = {TOP}, 400 rows, {os.cpu_count()} cores, median of {runs} interleaved runs")
print(f"  program (whole run)             {p * 1e3:8.1f} ms")
print(f"  module (read_spectrum+transform) {m * 1e3:8.1f} ms")
print(f"  module / program                 {m / p:8.3f}")
