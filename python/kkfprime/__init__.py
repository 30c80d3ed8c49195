"""kkfprime: exact f' from f'' by the kkfprime Kramers-Kronig principal-value sum.

The functions take and give numpy arrays and run the program's own code, so
their rows are the program's bit for bit:

    read_spectrum(path)                  the table of a spectrum file, as the program reads it
    transform(energy, fpp, first, last)  the result rows for the grid energies first to last eV
    result_text(energy, fp, fpp)         the result file's bytes, as the program writes them
    prepare_table(element, edge, ...)    the table kkfprime-prepare writes, as (energy, fpp)
    edge_points(energy, fp, fpp, edge=E) the peak, inflection and remote points of kkfprime-report --json
    plot(energy, fp, fpp, points=None)   a matplotlib figure of f' and f'', as the report's picture

The grid starts at 10 eV in steps of 0.5 eV: the program's range answer x
selects the grid point at x + 9.5 eV, so transform(..., first, last) equals
the rows the program writes for the answers first - 9.5 and last - 9.5.

Conditions that end the program (a bad file, a floating-point overflow)
raise kkfprime.Error, or kkfprime.MathError for floating-point ones, with
the letter, number and message of the program's report; input the program
would refuse raises ValueError or TypeError.

    import kkfprime
    energy, fpp = kkfprime.prepare_table("Fe", "K")
    rows = kkfprime.transform(energy, fpp, 6962.0, 7262.0)  # the K edge of iron +/- 150 eV
    with open("fe-k-edge.out", "wb") as result:
        result.write(kkfprime.result_text(*rows))
    points = kkfprime.edge_points(*rows, element="Fe K")
    kkfprime.plot(*rows, points=points).savefig("fe-k-edge.png")
"""
from ._core import Error, MathError, __version__
from .edges import edge_points, element_data_file, prepare_table
from .figures import plot
from .rows import read_spectrum, result_text, transform

__all__ = ["Error", "MathError", "__version__", "edge_points", "element_data_file", "plot", "prepare_table",
           "read_spectrum", "result_text", "transform"]
