"""Absorption edges: the tables kkfprime-prepare writes and the edge points kkfprime-report picks, on arrays.

Both come from the element data file chantler.dat (Chantler's f'' and the
edge energies of the elements), which the package carries beside its core.
"""
import json
import math
import numbers
import os
import sys
import warnings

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


def prepare_table(element, edge, measured=None, normalise=False, to=None):
    """The input table kkfprime-prepare writes for an element's edge: (energy, fpp).

    element and edge name it, in any capitals ("Fe", "K"). The table is
    Chantler's f'' on kkfprime's grid, from 10 eV in steps of 0.5 eV up to
    500000.5 eV, or up to `to` times the edge energy (kkfprime-prepare's
    --to). Returns two 1-D numpy.float64 arrays holding the numbers exactly
    as the file holds them (energies to 0.1 eV, f'' to 7 significant
    digits), so that transform(energy, fpp, ...) gives the rows kkfprime
    gives for that file. The table's notes (a table that stops below 4
    times the K edge misses the K shell's part of f') come as
    UserWarnings.

    measured (a scan to splice in) and normalise are not taken yet: a
    measured scan raises NotImplementedError.

    Raises TypeError for names that are not str or a `to` that is not a
    real number; ValueError for an unknown element or edge, an element
    beyond Chantler's tabulation (Z above 92), an edge below the grid, or a
    `to` that ends the table at or below the edge; kkfprime.Error for an
    element data file that cannot be read.
    """
    _name("element", element)
    _name("edge", edge)
    if measured is not None or normalise:
        raise NotImplementedError("prepare_table takes no measured scan yet")
    times = None if to is None else _real("to", to)
    energy, fpp, notes = _core.tabulated_table(os.fsencode(element_data_file()), element, edge, times)
    for note in notes:
        warnings.warn(note, UserWarning, stacklevel=2)
    return energy, fpp
