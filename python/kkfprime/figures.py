"""Figures of the rows: f' and f'' against energy with the anomalous-diffraction energies marked, laid out as the
picture of kkfprime-report."""
import math
import os
from collections.abc import Mapping, Sequence

import numpy as np

from . import _core
from .edges import _element_and_edge, element_data_file
from .rows import result_text

# kkfprime-report's picture: 900 x 560 pixels at 96 pixels an inch (gnuplot's pngcairo).
PIXELS_PER_INCH = 96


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


def _finite(what, value):
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{what} is not a finite number ({value!r})")
    return value


def _marks(points):
    """(name, energy) of each point of a summary as edge_points or kkfprime-report --json gives it."""
    if not isinstance(points, Mapping) or not isinstance(points.get("points"), Sequence):
        raise TypeError("points must be the summary of edge_points or kkfprime-report --json: a dict with a list "
                        "'points'")
    marks = []
    for point in points["points"]:
        if not isinstance(point, Mapping) or "name" not in point or "energy" not in point:
            raise ValueError(f"each point needs a 'name' and an 'energy', not {point!r}")
        marks.append((str(point["name"]), _finite(f"the energy of the point {point['name']}", point["energy"])))
    return marks


def _layout(energy, fp, fpp, points, element):
    """The report picture's frame, labels and title for these rows and points: the core lays them out for the
    result file of the rows, as the report does."""
    marks = _marks(points)
    if "edge" not in points:
        raise ValueError("points needs the summary's 'edge'")
    edge = _finite("the summary's edge", points["edge"])
    file = points.get("file") or ""
    names = [name for name, _ in marks]
    energies = [at for _, at in marks]
    element_name, edge_name = ("", "")
    if element is not None:
        element_name, edge_name = _element_and_edge(element)
        # An element or edge the data does not know is refused, as edge_points refuses it.
        _core.tabulated_edge_energy(os.fsencode(element_data_file()), element_name, edge_name)
    return marks, _core.picture_layout(result_text(energy, fp, fpp), names, energies, edge, str(file),
                                       element_name, edge_name)


def _picture_figure():
    """A Figure of the report picture's size with one Axes on its plot box."""
    from matplotlib.figure import Figure

    width, height = _core.PICTURE_SIZE
    left, right, top, bottom = _core.PLOT_BOX
    figure = Figure(figsize=(width / PIXELS_PER_INCH, height / PIXELS_PER_INCH), dpi=PIXELS_PER_INCH)
    ax = figure.add_axes((left / width, 1 - bottom / height, (right - left) / width, (bottom - top) / height))
    return figure, ax


def _draw_labels(ax, layout):
    """The labels where the layout puts them: each box's left edge and middle, in the plot box's fractions."""
    left, right, top, bottom = _core.PLOT_BOX
    font, size = _core.LABEL_FONT
    low, high, value_bottom, value_top = layout["frame"]
    ax.set_xlim(low, high)
    ax.set_ylim(value_bottom, value_top)
    for text, box_left, _, box_top, box_bottom in layout["labels"]:
        x = (box_left - left) / (right - left)
        y = (bottom - (box_top + box_bottom) / 2) / (bottom - top)
        ax.text(x, y, text, transform=ax.transAxes, horizontalalignment="left", verticalalignment="center",
                fontfamily=font, fontsize=size, color="0.1", zorder=5, clip_on=False,
                bbox={"facecolor": "white", "edgecolor": "none", "pad": 0.0})


def plot(energy, fp, fpp, points=None, ax=None, element=None):
    """A matplotlib Figure of f' and f'' against energy, the points marked: kkfprime-report's picture.

    energy, fp and fpp are the rows (as transform gives them, or the columns
    of a result file). points is the summary that edge_points returns, or
    that kkfprime-report --json writes (a dict with the "edge" and a
    "points" list of the three points with "name" and "energy"). Each point
    is drawn as a dashed vertical line and labelled with its name and
    energy in eV; the report's own layout (its core) places the labels
    beside their marks, clear of the curves and of each other, and sets the
    energy and value ranges; the title names the edge (and the result file,
    when the summary has one), and the element and edge when element gives
    them as edge_points takes them ("Fe K" or ("Fe", "K")), as the report's
    title does with --element (an element or edge the element data does not
    know is a ValueError). With points, the rows must rise in energy.

    Returns the figure of ax (a matplotlib Axes) when ax is given, drawn
    into: the labels keep their places in the axes' fractions, sized for
    the report's 800 x 460 pixel plot box. Otherwise a new Figure of the
    report's picture, 900 x 560 pixels at 96 dpi, that pyplot does not hold:
    a notebook shows it as a cell's value, fig.savefig("f.png") writes it.
    Needs matplotlib (Debian's python3-matplotlib), imported on the first
    call. Raises ValueError for columns that are not 1-D, differ in length,
    are empty, or (with points) do not rise or hold a NaN or infinity, for a
    summary without three points of a name and finite energy or without a
    finite edge, and for marks too close together to be labelled; TypeError
    for points that are not such a dict.
    """
    energy, fp, fpp = _columns(energy, fp, fpp)
    if element is not None and points is None:
        raise ValueError("element names the title of the points' picture: give the points too")
    marks, layout = ([], None) if points is None else _layout(energy, fp, fpp, points, element)
    own_figure = ax is None
    if own_figure:
        figure, ax = _picture_figure()
    ax.plot(energy, fp, linewidth=2, label="f'")
    ax.plot(energy, fpp, linewidth=2, label="f''")
    for name, at in marks:
        ax.axvline(at, linestyle="--", color="0.4", linewidth=1, gid=f"mark {name}")
    if layout is not None:
        _draw_labels(ax, layout)
        ax.set_title(layout["title"])
    ax.set_xlabel("Energy (eV)")
    ax.set_ylabel("electrons")
    ax.grid(True)
    if own_figure:
        # Below the plot box at the picture's bottom right, as the report's key.
        width, height = _core.PICTURE_SIZE
        ax.legend(loc="lower right", ncols=2, bbox_to_anchor=((width - 10) / width, 6 / height),
                  bbox_transform=ax.figure.transFigure)
    else:
        ax.legend(loc="lower right")
    return ax.figure
