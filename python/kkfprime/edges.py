"""Absorption edges: the tables kkfprime-prepare writes and the edge points kkfprime-report picks, on arrays.

Both come from the element data file chantler.dat (Chantler's f'' and the
edge energies of the elements), which the package carries beside its core.
"""
import errno
import json
import logging
import math
import numbers
import os
import re
import sys
import tempfile
import warnings

import numpy as np

from . import _core
from .rows import result_text

DATA_FILE_NAME = "chantler.dat"

# kkfprime-report's default offset of the remote point above the edge, in eV.
DEFAULT_REMOTE = 100.0


def element_data_file():
    """The element data file the package reads: a path (str).

    Looked for where kkfprime-report looks, in the package's terms: the
    file KKFPRIME_DATA names (taken as it is), the package's own copy
    (kkfprime/chantler.dat, put there by pip and by the CMake build), then
    share/kkfprime/chantler.dat under the interpreter's prefix and under
    /usr (where the program's installation puts it). Raises
    FileNotFoundError when there is none.
    """
    named = os.environ.get("KKFPRIME_DATA")
    if named:
        return named
    candidates = [os.path.join(os.path.dirname(os.path.abspath(__file__)), DATA_FILE_NAME)]
    for prefix in dict.fromkeys([sys.prefix, sys.base_prefix, "/usr"]):
        candidates.append(os.path.join(prefix, "share", "kkfprime", DATA_FILE_NAME))
    for candidate in candidates:
        if os.path.isfile(candidate):
            return candidate
    raise FileNotFoundError("the element data file chantler.dat is in none of " + ", ".join(candidates) +
                            " (KKFPRIME_DATA names another)")


def _real(name, value, default=None):
    """value as a float: a real number (not a bool), finite; default for None when there is one."""
    if value is None and default is not None:
        return default
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{name} must be a finite number, not {value!r}")
    return value


def _name(what, value):
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    return value


def _element_and_edge(element):
    """("Fe", "K") from "Fe K" or a pair of names."""
    if isinstance(element, str):
        names = element.split()
    elif isinstance(element, (tuple, list)):
        names = [_name("the element's and the edge's name", name) for name in element]
    else:
        raise TypeError(f"element must be a str like 'Fe K' or a pair like ('Fe', 'K'), not {type(element).__name__}")
    if len(names) != 2:
        raise ValueError(f"element must name an element and its edge, like 'Fe K', not {element!r}")
    return names


def _result_file_text(energy, fp, fpp):
    """The result file of the rows, as the program writes it: what kkfprime-report reads."""
    text = result_text(energy, fp, fpp)
    if not text:
        raise ValueError("there is no row")
    return text


def edge_points(energy, fp, fpp, edge=None, element=None, window=30.0, remote=None):
    """The peak, inflection and remote energies of the rows: what kkfprime-report --json writes.

    energy, fp and fpp are the rows (as transform gives them, or a result
    file's columns): finite, energies rising. Give the edge either as its
    energy in eV (edge=7112) or as an element and its edge, whose tabulated
    energy is taken from the element data file (element="Fe K" or
    ("Fe", "K"), names in any capitals). window: the eV either side of the
    edge searched for the peak (greatest f'') and the inflection (least
    f'); remote: the remote point's offset above the edge in eV (default
    100). A tie goes to the lower energy.

    Returns the dict that kkfprime-report --json writes for the result file
    of these rows, the file kkfprime.result_text gives (its 16 significant
    digits are what the report reads): "edge", "window", "points" (peak,
    inflection, remote: "name", "energy", "wavelength" in Angstrom, "fp",
    "fpp") and "warnings" (one line each), the same keys and values, with
    "file" None, since the rows come from no file; the line numbers in
    refusals and warnings are those of that result file ("rows:3: ...").
    The dict is what plot(points=...) takes.

    Raises TypeError for an edge, window or remote that is not a real
    number, or an element that is neither a str nor a pair of str;
    ValueError for both or neither of edge and element, a number that is
    not finite, a negative window, an unknown element or edge, rows that
    are not 1-D, differ in length, hold a NaN or infinity or do not rise,
    no row in the window, or a remote energy outside the rows;
    kkfprime.Error for an element data file that cannot be read.
    """
    if (edge is None) == (element is None):
        raise ValueError("give the edge either as edge=E (eV) or as element='Fe K', one of them")
    window = _real("window", window)
    if window < 0:
        raise ValueError(f"window must not be negative, not {window!r}")
    remote = _real("remote", remote, DEFAULT_REMOTE)
    if edge is None:
        edge = _core.tabulated_edge_energy(os.fsencode(element_data_file()), *_element_and_edge(element))
    else:
        edge = _real("edge", edge)
    summary = json.loads(_core.summary_json(_result_file_text(energy, fp, fpp), edge, window, remote, "rows"))
    summary["file"] = None
    return summary


def _positive(name, value):
    value = _real(name, value)
    if not value > 0:
        raise ValueError(f"{name} must be a positive number, not {value!r}")
    return value


def _window(name, value):
    """(width, "LOW:HIGH") of a fit window given as a width in eV or as a pair (low, high) of energies."""
    if value is None:
        return None, None
    if isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise ValueError(f"{name} as a window is a pair (low, high) in eV, not {value!r}")
        low, high = (_real(f"the ends of {name}", end) for end in value)
        return None, f"{low!r}:{high!r}"
    return _positive(name, value), None


def _scan_columns(measured):
    """A measured scan given as a pair of arrays: (energy, value), 1-D numpy.float64 of one length."""
    if len(measured) != 2:
        raise ValueError("measured as arrays is a pair (energy, value)")
    columns = [np.asarray(column, dtype=np.float64) for column in measured]
    if any(column.ndim != 1 for column in columns):
        raise ValueError("the measured energy and value must be 1-D arrays")
    if len(columns[0]) != len(columns[1]):
        raise ValueError(f"the measured energy and value differ in length ({len(columns[0])} and "
                         f"{len(columns[1])})")
    return columns


# Where prepare_table says what kkfprime-prepare prints: the fit's windows and
# line, the joins, the table's extent and the relativistic term, at INFO.
_LOG = logging.getLogger("kkfprime")

# The command-line options that kkfprime-prepare's refusals suggest, and the
# arguments of prepare_table that do the same; the windows before the widths,
# whose option names begin theirs.
_NUMBER = r"([0-9][0-9.eE+-]*)"
_END = r"(?=[\s;,)]|$)"   # a number ends there, so that a file name like "a --to 4.dat" is left alone
_OPTIONS_AS_ARGUMENTS = [
    (re.compile(rf"--pre-edge-window {_NUMBER}:{_NUMBER}{_END}"), r"pre_edge=(\1, \2)"),
    (re.compile(rf"--post-edge-window {_NUMBER}:{_NUMBER}{_END}"), r"post_edge=(\1, \2)"),
    (re.compile(rf"--pre-edge {_NUMBER}{_END}"), r"pre_edge=\1"),
    (re.compile(rf"--post-edge {_NUMBER}{_END}"), r"post_edge=\1"),
    (re.compile(rf"--to {_NUMBER}{_END}"), r"to=\1"),
    (re.compile(rf"--edge {_NUMBER}{_END}"), r"edge_energy=\1"),
]


def _in_arguments(refusal):
    """A refusal of the preparation that suggests options, with prepare_table's arguments in their place."""
    for option, argument in _OPTIONS_AS_ARGUMENTS:
        refusal = option.sub(argument, refusal)
    return refusal


def _write_scan(path, energy, value):
    """The scan as kkfprime-prepare reads a scan file: one row of energy and value a line, each number's
    shortest text that reads back as the same double."""
    with open(path, "w", encoding="ascii", newline="\n") as scan:
        scan.writelines(f"{float(e)!r} {float(v)!r}\n" for e, v in zip(energy, value))


def prepare_table(element, edge, measured=None, normalise=False, to=None, *, edge_energy=None, pre_edge=None,
                  post_edge=None):
    """The input table kkfprime-prepare writes for an element's edge: (energy, fpp).

    element and edge name it, in any capitals ("Fe", "K"). The table is
    Chantler's f'' on kkfprime's grid, from 10 eV in steps of 0.5 eV up to
    500000.5 eV, or up to `to` times the edge energy (--to). Returns two
    1-D numpy.float64 arrays holding the numbers exactly as the file holds
    them (energies to 0.1 eV, f'' to 7 significant digits), so that
    transform(energy, fpp, ...) gives the rows kkfprime gives for that
    file. The preparation is kkfprime-prepare's own: its warnings come as
    UserWarnings, each the line the program writes to standard error, and
    the lines it prints (the fit's windows and their points, the fitted line
    and its rms residual, the joins, the table's extent, the relativistic
    term) go to the logger "kkfprime" at level INFO, the table's as "the
    table: ..." (logging.basicConfig(level=logging.INFO) shows them).

    measured: a scan spliced in over its energy range (--measured), either
    a path (str, bytes or os.PathLike) of a scan file in either of the
    program's layouts, or a pair (energy, value) of arrays; refusals and
    warnings name a pair "measured", its rows counted from line 1.
    normalise: fit the scan's values to the tabulated f'' (--normalise);
    then edge_energy (--edge, eV) puts the edge elsewhere than the
    tabulated one, and pre_edge and post_edge place the fit windows: a
    width in eV (--pre-edge, --post-edge) or a pair (low, high) in eV
    (--pre-edge-window, --post-edge-window).

    Raises TypeError for names that are not str, or numbers that are not
    real numbers; ValueError for an unknown element or edge, an element
    beyond Chantler's tabulation (Z above 92), an edge below the grid, a
    `to` that ends the table at or below the edge, normalise without a scan
    or fit options without normalise, and every refusal of the scan and the
    fit (the program's line); FileNotFoundError for a scan file that is not
    there; kkfprime.Error for an element data file that cannot be read.
    """
    _name("element", element)
    _name("edge", edge)
    if not isinstance(normalise, bool):
        raise TypeError(f"normalise must be a bool, not {type(normalise).__name__}")
    if normalise and measured is None:
        raise ValueError("normalise needs a measured scan")
    fitting = {"edge_energy": edge_energy, "pre_edge": pre_edge, "post_edge": post_edge}
    for name, value in fitting.items():
        if value is not None and not normalise:
            raise ValueError(f"{name} places the normalisation's fit and needs normalise=True")
    times = None if to is None else _positive("to", to)
    edge_energy = None if edge_energy is None else _positive("edge_energy", edge_energy)
    pre_width, pre_range = _window("pre_edge", pre_edge)
    post_width, post_range = _window("post_edge", post_edge)
    data = os.fsencode(element_data_file())
    with tempfile.TemporaryDirectory(prefix="kkfprime-prepare-") as folder:
        scan = renamed = None
        if isinstance(measured, (str, bytes, os.PathLike)):
            scan = os.fsencode(measured)
            if not os.path.isfile(scan):
                raise FileNotFoundError(errno.ENOENT, "no scan file", os.fsdecode(measured))
        elif measured is not None:
            renamed = os.path.join(folder, "measured")
            _write_scan(renamed, *_scan_columns(measured))
            scan = os.fsencode(renamed)
        table = os.fsencode(os.path.join(folder, "table.dat"))
        try:
            energy, fpp, lines, notes = _core.prepared_table(data, element, edge, times, scan, normalise,
                                                             edge_energy, pre_width, pre_range, post_width,
                                                             post_range, table)
        except ValueError as refusal:
            line = _in_arguments(str(refusal))
            raise ValueError(line if renamed is None else line.replace(renamed, "measured")) from None
    for line in lines:
        warnings.warn(line if renamed is None else line.replace(renamed, "measured"), UserWarning, stacklevel=2)
    for note in notes:
        # The table file is a temporary one; the note about it names "the table".
        note = note.replace(os.fsdecode(table) + ":", "the table:")
        _LOG.info(note if renamed is None else note.replace(renamed, "measured"))
    return energy, fpp
