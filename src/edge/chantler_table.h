// Chantler's f'' of one element on kkfprime's 0.5 eV grid: the element and
// edge named by the user, the table's end, the log-log interpolation and
// the table text (the count, then "%.1f %.6e" rows), the same bytes on every
// platform.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "edge/element_data.h"
#include "edge/elementary.h"

namespace edge {

inline constexpr double GRID_START = 10.0;              // eV, kkfprime's first grid point
inline constexpr double GRID_STEP = 0.5;                // eV
inline constexpr double LONGEST_LAST_ENERGY = 500000.5; // the last energy of kkfprime's longest table
inline constexpr std::size_t MAX_ENTRIES = 1000000;
inline constexpr int CHANTLER_LAST_Z = 92;
// f'' below this counts as this in the interpolation (xraydb's floor before
// taking logarithms; Chantler's table holds zeros).
inline constexpr double F2_FLOOR = 1e-99;

// The element a user's name means: its symbol with any capitals (fe, FE, Fe).
// Refusals are the text after "kkfprime-prepare: ".
std::optional<std::string> findElement(const ElementIndex& index, std::string_view name, int& z);
// The edge a user's name means, in any capitals.
std::optional<std::string> findEdge(const ElementTable& element, std::string_view name, AbsorptionEdge& edge);

// Where the table ends: 500000.5 eV, or `times` times the edge energy
// (--to N), with the notes and warnings the user is given.
struct TableEnd {
    double lastEnergy = LONGEST_LAST_ENERGY;
    std::vector<std::string> warnings;  // for standard error, one a line
};
std::optional<std::string> findTableEnd(const ElementTable& element, const AbsorptionEdge& edge,
                                        std::optional<double> times, TableEnd& end);

// The number of grid points from 10 eV up to `lastEnergy`, and the i-th one.
std::size_t gridCount(double lastEnergy);
inline double gridEnergy(std::size_t i) { return GRID_START + GRID_STEP * static_cast<double>(i); }

// The logarithm and exponential that the interpolation takes: our own,
// the same bits on every platform. A test puts the C library's in their
// place to hold the rest of the arithmetic against xraydb bit for bit.
struct LogAndExp {
    double (*log)(double) noexcept;
    double (*exp)(double) noexcept;
};

// f'' of one element at any energies: straight lines between the
// tabulated points in ln E against ln f'', held at the end values outside
// the table (exactly what xraydb's f2_chantler computes, which refuses
// energies below the table's first, 1.01 eV).
class ChantlerF2 {
public:
    explicit ChantlerF2(const ElementTable& element, LogAndExp functions = {portableLog, portableExp});
    double at(double energy) const;
    void at(std::span<const double> energies, std::span<double> values) const;

private:
    std::size_t intervalOf(double logEnergy, std::size_t guess) const;
    double atLog(double logEnergy, std::size_t& guess) const;
    LogAndExp functions_;
    std::vector<double> logEnergies_;
    std::vector<double> logF2_;
};

// "%.1f %.6e\n" of one row (the energy a multiple of 0.5) into `text` (at
// least ROW_TEXT_SIZE characters); returns the length.
inline constexpr int ROW_TEXT_SIZE = 64;
int tableRowText(double energy, double f2, char* text);

// C's and Python's "%g" of a value (6 significant digits, no trailing zeros).
std::string shortNumber(double value);

// Size in electrons of the relativistic term that tabulated f' holds and a
// Kramers-Kronig transform of f'' does not give: (Z / 82.5)^2.37.
double relativisticTerm(int z);

// What the preparation prints when the table is written: where it went,
// its range and edge, and the relativistic term of the element.
std::vector<std::string> preparedLines(const std::string& output, std::size_t count, const ElementTable& element,
                                       const AbsorptionEdge& edge);

// Values that take the place of the tabulated ones at the grid points from
// `first` on (a measured scan spliced in).
struct TableSplice {
    std::size_t first = 0;
    std::vector<double> values;
};

// The whole table as kkfprime reads it: the count, then the rows, each line
// ending in LF. `sink` takes the text in pieces.
template <typename Sink>
void writeTableText(const ChantlerF2& f2, std::size_t count, const TableSplice& splice, Sink&& sink);
template <typename Sink>
void writeTableText(const ChantlerF2& f2, std::size_t count, Sink&& sink) {
    writeTableText(f2, count, TableSplice{}, sink);
}

// Writes the table into `path` through a temporary file in the same folder,
// so that a failure leaves no partial table; an existing file is replaced
// only when `overwrite` is set. The refusal is a line without a prefix.
std::optional<std::string> writeTableFile(const std::string& path, const ChantlerF2& f2, std::size_t count,
                                          bool overwrite, const TableSplice& splice = {});

template <typename Sink>
void writeTableText(const ChantlerF2& f2, std::size_t count, const TableSplice& splice, Sink&& sink) {
    constexpr std::size_t BLOCK_ROWS = 4096;
    std::string block = std::to_string(count) + "\n";
    std::vector<double> energies(BLOCK_ROWS), values(BLOCK_ROWS);
    char row[ROW_TEXT_SIZE];
    for (std::size_t start = 0; start < count; start += BLOCK_ROWS) {
        const std::size_t rows = count - start < BLOCK_ROWS ? count - start : BLOCK_ROWS;
        for (std::size_t i = 0; i < rows; ++i) energies[i] = gridEnergy(start + i);
        f2.at(std::span<const double>(energies.data(), rows), std::span<double>(values.data(), rows));
        for (std::size_t i = 0; i < rows; ++i)
            if (start + i >= splice.first && start + i - splice.first < splice.values.size())
                values[i] = splice.values[start + i - splice.first];
        for (std::size_t i = 0; i < rows; ++i)
            block.append(row, static_cast<std::size_t>(tableRowText(energies[i], values[i], row)));
        sink(std::string_view(block));
        block.clear();
    }
}

}  // namespace edge
