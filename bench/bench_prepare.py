#!/usr/bin/python3
"""Times table preparation: the C++ kkfprime-prepare against the Python script
it replaced, on the same arguments in one run, with wall time and peak memory
from /usr/bin/time. Both must write the same table.

    bench/bench_prepare.py [--build build] [--runs 3] [ELEMENT EDGE ...]
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile


def timed(command, runs):
    """(best wall seconds, largest peak resident MB, table digest) over the runs."""
    best, peak, digest = None, 0.0, None
    for _ in range(runs):
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "table.dat")
            done = subprocess.run(["/usr/bin/time", "-v"] + command + ["-o", table],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
            wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+(?:\.\d+)?)$", done.stderr, re.M)
            seconds = float(wall.group(1) or 0) * 60 + float(wall.group(2))
            resident = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1)) / 1024
            best = seconds if best is None else min(best, seconds)
            peak = max(peak, resident)
            with open(table, "rb") as stream:
                digest = hashlib.sha256(stream.read()).hexdigest()
    return best, peak, digest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build folder (default build)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each, the best time counts (default 3)")
    parser.add_argument("edges", nargs="*", default=["Se", "K"], help="element and edge pairs (default Se K)")
    args = parser.parse_args()
    if len(args.edges) % 2:
        parser.error("give element and edge in pairs")
    program = os.path.join(args.build, "kkfprime-prepare")
    script = os.path.join(args.build, "scripts", "kkfprime-prepare")
    print(f"{'table':10} {'program':>24} {'script':>24} {'time':>7}")
    for element, edge in zip(args.edges[::2], args.edges[1::2]):
        new = timed([program, element, edge], args.runs)
        old = timed(["/usr/bin/python3", script, element, edge], args.runs)
        if new[2] != old[2]:
            sys.exit(f"{element} {edge}: the program's table differs from the script's")
        print(f"{element + ' ' + edge:10} {new[0]:9.2f} s {new[1]:8.1f} MB {old[0]:9.2f} s {old[1]:8.1f} MB"
              f" {old[0] / new[0]:6.1f}x")


if __name__ == "__main__":
    main()
