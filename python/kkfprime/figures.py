"""Figures of the rows: f' and f'' against energy, with the anomalous-diffraction energies marked."""
import math
from collections.abc import Mapping, Sequence

import numpy as np

# Labels of close marks step down from the top so that they stay readable.
_LABEL_HEIGHTS = (0.97, 0.91, 0.85, 0.79, 0.73, 0.67, 0.61, 0.55)


def _columns(energy, fp, fpp):
    columns = [np.asarray(values, dtype=np.float64) for values in (energy, fp, fpp)]
    if any(column.ndim != 1 for column in columns):
        raise ValueError("energy, fp and fpp must be 1-D arrays")
    lengths = [len(column) for column in columns]
    if len(set(lengths)) != 1:
        raise ValueError(f"energy, fp and fpp differ in length ({lengths[0]}, {lengths[1]} and {lengths[2]})")
    if lengths[0] == 0:
        raise ValueError("there is no row to draw")
    return columns


def _marks(points):
    """(name, energy) of each point of a summary as kkfprime-report --json gives it."""
    if not isinstance(points, Mapping) or not isinstance(points.get("points"), Sequence):
        raise TypeError("points must be the summary of kkfprime-report --json: a dict with a list 'points'")
    marks = []
    for point in points["points"]:
        if not isinstance(point, Mapping) or "name" not in point or "energy" not in point:
            raise ValueError(f"each point needs a 'name' and an 'energy', not {point!r}")
        energy = float(point["energy"])
        if not math.isfinite(energy):
            raise ValueError(f"the point {point['name']} has no finite energy ({energy!r})")
        marks.append((str(point["name"]), energy))
    return marks


def plot(energy, fp, fpp, points=None, ax=None):
    """A matplotlib Figure of f' and f'' against energy, the points marked.

    energy, fp and fpp are the rows (as transform gives them, or the columns
    of a result file). points is the summary that kkfprime-report --json
    writes (a dict whose "points" list holds dicts with "name" and
    "energy"): each point is drawn as a dashed vertical line, labelled with
    its name and energy in eV, and its edge names the title. The picture is
    the report's: both curves, energy in eV, electrons, a grid and a legend.

    Returns the figure of ax (a matplotlib Axes) when ax is given, drawn
    into; otherwise a new Figure that pyplot does not hold: a notebook shows
    it as a cell's value, fig.savefig("f.png") writes it. Needs matplotlib
    (Debian's python3-matplotlib), imported on the first call. Raises
    ValueError for columns that are not 1-D, differ in length or are empty,
    or a point without a name or finite energy; TypeError for points that
    are not such a dict.
    """
    energy, fp, fpp = _columns(energy, fp, fpp)
    marks = [] if points is None else _marks(points)
    edge = None if points is None else points.get("edge")
    if ax is None:
        from matplotlib.figure import Figure

        figure = Figure(figsize=(9.0, 5.6), layout="constrained")
        ax = figure.add_subplot()
    ax.plot(energy, fp, linewidth=2, label="f'")
    ax.plot(energy, fpp, linewidth=2, label="f''")
    for k, (name, at) in enumerate(marks):
        ax.axvline(at, linestyle="--", color="0.4", linewidth=1, gid=f"mark {name}")
        ax.text(at, _LABEL_HEIGHTS[k % len(_LABEL_HEIGHTS)], f" {name} {at!r} eV", color="0.2",
                transform=ax.get_xaxis_transform(), horizontalalignment="left", verticalalignment="top",
                bbox={"facecolor": "white", "edgecolor": "none", "alpha": 0.8, "pad": 1.0})
    if edge is not None:
        ax.set_title(f"edge at {float(edge):g} eV: f' and f''")
    ax.set_xlabel("Energy (eV)")
    ax.set_ylabel("electrons")
    ax.grid(True)
    ax.legend(loc="lower right")
    return ax.figure
