// From energies to the grid's rows, and the refusals of the library front ends.
#include "transform/row_range.h"

#include <cmath>
#include <cstdio>

#include "transform/kk_sum.h"

namespace transform {

namespace {

// Clamps a row index into [0, TABLE_CAPACITY + 1], truncating toward zero; callers pass whole
// numbers from ceil or floor, so nothing is lost. An index past either end lands just outside rows
// 1 .. TABLE_CAPACITY, where rowsRefusal refuses it.
std::int64_t heldRow(double index) {
    return index < 0.0 ? 0 : index > TABLE_CAPACITY ? TABLE_CAPACITY + 1 : static_cast<std::int64_t>(index);
}

// An energy on the half-eV grid, as "28455.0".
std::string halfElectronVolts(double energy) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", energy);
    return text;
}

}  // namespace

RowRange rowsBetween(double first, double last) {
    // Row i sits at 9.5 + i/2 eV, so i = 2E - 19; ceil and floor keep only rows inside [first,
    // last]. Example: first = last = 10.2 gives ceil(1.4) = 2 and floor(1.4) = 1, an empty range.
    return RowRange{heldRow(std::ceil(2.0 * first - 19.0)), heldRow(std::floor(2.0 * last - 19.0))};
}

std::string tableRefusal(const double* energy, const double* fpp, std::int64_t count, double first, double last) {
    if (count < 1) return "the table must hold at least one entry";
    if (count > TABLE_CAPACITY) return "the table holds more than 1000000 entries";
    for (std::int64_t k = 0; k < count; ++k) {
        if (!std::isfinite(energy[k]) || !std::isfinite(fpp[k]))
            return "entry " + std::to_string(k) + " is not a finite number (NaN or infinity)";
    }
    // Reading energy[count - 1] is only reached after count >= 1 has been checked.
    if (energy[count - 1] >= TOP_ENERGY_LIMIT) return "the last energy must lie below 500001 eV";
    if (!std::isfinite(first) || !std::isfinite(last)) return "first and last must be finite energies";
    return {};
}

std::string rowsRefusal(const Calculation& c, RowRange rows) {
    // An empty range is never refused, even when its bounds lie outside the grid.
    if (rows.empty()) return {};
    if (rows.first < 1 || rows.last > TABLE_CAPACITY)
        return "the range reaches outside the grid's points 10 to 500009.5 eV";
    // Rows above grid point 2*T - 5 were never interpolated from the table.
    const std::int64_t lastFilled = interpolatedPointCount(c);
    if (rows.last <= lastFilled) return {};
    if (lastFilled < 1) return "the table is too short to give any row: it must reach at least 3 eV";
    // Example: lastFilled = 10 names 9.5 + 5 = 14.5 eV.
    const double highest = 9.5 + static_cast<double>(lastFilled) / 2.0;
    return "the range reaches above " + halfElectronVolts(highest) +
           " eV, the highest grid point this table fills (the program's range answer " +
           halfElectronVolts(highestFilledAnswer(c)) + ")";
}

}  // namespace transform
