"""The program's table reader, its f' rows and its result file, on numpy arrays."""
import numbers
import os
import tempfile

from . import _core

# The core holds a thread count at its own limit; anything up to this passes through unchanged.
_LARGEST_THREAD_REQUEST = 2**31 - 1


def read_spectrum(path):
    """Reads a spectrum file as the program reads it: the count, then energy/f'' pairs.

    path is a str, bytes or os.PathLike (a pathlib.Path, for example).
    Returns (energy, fpp), two 1-D numpy.float64 arrays. A file the program
    could not read raises kkfprime.Error with the program's number (6501 for
    an end of file, 6103 for a bad number, ...); a missing file raises
    FileNotFoundError; a count below 1 or above 1000000, or a last energy of
    500001 eV or more, raises ValueError; a path of another type TypeError.
    """
    return _core.read_spectrum(os.fsencode(path))


def transform(energy, fpp, first, last, threads=None):
    """The program's result rows for the grid energies from first to last eV.

    energy and fpp are the table (any real dtype, taken as 64-bit), energies
    as the program expects them. Returns (energy, fp, fpp): three
    numpy.float64 arrays, one entry per grid point 9.5 + i/2 eV in
    [first, last], bit for bit the rows of a fresh program run with the range
    answers first - 9.5 and last - 9.5. Rows exist only up to grid point
    2*T - 5, at T + 7 eV, where T is the last energy truncated to whole eV; a
    range that reaches past it raises ValueError naming that energy (a range
    with last below first gives no row).

    threads: worker threads for the sum, an int of at least 1 (default: one
    per core); the rows are the same for any count. The sum runs without the
    GIL. Raises TypeError for a threads that is not an int (True and 2.0 are
    refused too); ValueError for arrays of different lengths, more than
    1000000 entries, a NaN or infinity, a last energy of 500001 eV or more, a
    range outside the grid's 1000000 points or above the last grid point the
    table fills, or threads below 1; kkfprime.MathError (M6104, ...) where
    the program would end with its MATH report.
    """
    if threads is not None:
        if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
            raise TypeError(f"threads must be an int, not {type(threads).__name__}")
        if threads < 1:
            raise ValueError(f"threads must be at least 1, not {threads}")
        threads = min(int(threads), _LARGEST_THREAD_REQUEST)
    return _core.transform(energy, fpp, first, last, threads=threads)


def result_text(energy, fp, fpp):
    """The result file's bytes for these rows, exactly as the program writes them.

    energy, fp and fpp are the rows (as transform gives them; any real dtype,
    taken as 64-bit). Each row becomes one record of the program's own
    list-directed writer: the three numbers in fields of 25 characters, then
    CR LF, 77 bytes. Returns bytes (empty for no row). Raises
    ValueError for columns that are not 1-D, differ in length, or hold a NaN
    or infinity, which the program never writes.
    """
    with tempfile.TemporaryDirectory(prefix="kkfprime-") as folder:
        path = os.path.join(folder, "result.out")
        _core.write_result_file(os.fsencode(path), energy, fp, fpp)
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as result:
            return result.read()
