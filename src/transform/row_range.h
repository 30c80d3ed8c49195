// From energies to the grid's rows, for the library front ends (the Python module, the WebAssembly module): the rows a range selects, and why a table or a range is refused.
#pragma once

#include <cstdint>
#include <string>

#include "transform/grid.h"

namespace transform {

// The grid rows whose energies 9.5 + i/2 eV lie in [first, last], held inside
// [0, TABLE_CAPACITY + 1]; none when last < first. The program's range answer
// x selects the row at x + 9.5 eV.
struct RowRange {
    std::int64_t first;
    std::int64_t last;
    bool empty() const { return last < first; }
    std::int64_t count() const { return empty() ? 0 : last - first + 1; }
};
RowRange rowsBetween(double first, double last);

// Why a table of `count` entries and the range first .. last eV cannot be
// transformed, as one line: no entry or more than the tables hold, an entry
// that is not a finite number, a last energy beyond the grid, a range that
// is not finite. Empty when they can.
std::string tableRefusal(const double* energy, const double* fpp, std::int64_t count, double first, double last);

// Why `rows` cannot be given from the calculation's table (its entry count
// and T set): rows outside the grid, or above the last grid point the table
// fills, 2*T - 5, naming that energy. Empty when they can.
std::string rowsRefusal(const Calculation& calculation, RowRange rows);

}  // namespace transform
