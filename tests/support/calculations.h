// Calculations for the transform tests: fresh tables holding a spectrum given inline, and the worked example.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "support/test_support.h"
#include "transform/grid.h"

namespace testsupport {

using Entry = std::pair<double, double>;  // energy (eV), f''

// A calculation in fresh tables holding `entries` as entries 1 to N, with
// N and T (the last energy truncated) set and its grid not yet built.
template <typename Entries>
transform::Calculation calculationOf(const Entries& entries) {
    transform::Calculation c;
    for (const Entry& entry : entries) {
        ++c.entryCount;
        c.inputEnergy[c.entryCount] = entry.first;
        c.inputFpp[c.entryCount] = entry.second;
    }
    c.topEnergy = transform::topEnergyOf(c.inputEnergy[c.entryCount]);
    return c;
}
inline transform::Calculation calculationOf(std::initializer_list<Entry> entries) {
    return calculationOf<std::initializer_list<Entry>>(entries);
}

// The grid of the calculation's table: built, then interpolated without a condition.
inline void prepareGrid(transform::Calculation& c) {
    transform::buildGrid(c);
    expectNone(transform::interpolateGrid(c));
}

// Energies 5, 12, 20, 26, 31 eV with f'' 1, 4, 3, 2.5, 2.5: T = 31, grid
// points 1 to 62, interpolated points 1 to 57.
inline constexpr Entry WORKED_TABLE[] = {{5.0, 1.0}, {12.0, 4.0}, {20.0, 3.0}, {26.0, 2.5}, {31.0, 2.5}};

// The worked example in fresh tables, its grid prepared.
inline transform::Calculation workedExample() {
    transform::Calculation c = calculationOf(WORKED_TABLE);
    prepareGrid(c);
    return c;
}

inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

}  // namespace testsupport
