// The interpolation's forward sweep over the table: the same entries as the search from the start, in linear time.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "support/calculations.h"
#include "transform/grid.h"

using namespace transform;
using testsupport::bits;

namespace {

// The first grid point whose f'' differs from the one of the search from
// the table start, or 0 when every point agrees.
std::int64_t firstPointUnlikeTheSearch(const Calculation& c) {
    for (std::int64_t k = 1; k <= interpolatedPointCount(c); ++k) {
        const double g = c.gridEnergy[k];
        if (bits(c.gridFpp[k]) != bits(interpolatedFpp(c, g, findBracket(c, g)))) return k;
    }
    return 0;
}

TEST(GridSweep, SameEntriesAsTheSearchFromTheStart) {
    enum Order { ASCENDING, UNSORTED, DESCENDING, ALL_EQUAL };
    struct Case {
        const char* what;
        Order order;
        double firstEnergy;
        int entries;
    };
    const Case cases[] = {
        {"ascending with equal neighbours", ASCENDING, 3.0, 300},
        {"ascending from above the first grid point", ASCENDING, 25.0, 120},
        {"one entry", ASCENDING, 40.0, 1},
        {"unsorted", UNSORTED, 1.0, 250},
        {"descending", DESCENDING, 900.0, 90},
        {"all energies equal", ALL_EQUAL, 700.0, 40},
    };
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Case& c : cases) {
        Calculation calculation;
        calculation.entryCount = c.entries;
        double energy = c.firstEnergy;
        for (std::int32_t k = 1; k <= calculation.entryCount; ++k) {
            if (c.order == UNSORTED) energy = 1000.0 * unit(random);
            // Now and then an energy on the 0.5 eV grid, rounded the way that
            // keeps the order; an ascending table repeats some of them too.
            if (c.order != ALL_EQUAL && unit(random) < 0.3) {
                energy = c.order == DESCENDING ? std::floor(2.0 * energy) / 2.0 : std::ceil(2.0 * energy) / 2.0;
            }
            calculation.inputEnergy[k] = energy;
            calculation.inputFpp[k] = -2.0 + 30.0 * unit(random);
            if (c.order == ASCENDING && unit(random) > 0.2) energy += 8.0 * unit(random);
            if (c.order == DESCENDING) energy -= 10.0 * unit(random);
        }
        // The last entry sets T: put a high energy there for every order.
        if (c.order != ASCENDING) calculation.inputEnergy[calculation.entryCount] = c.order == ALL_EQUAL ? energy : 950.5;
        calculation.topEnergy = static_cast<std::int32_t>(calculation.inputEnergy[calculation.entryCount]);
        testsupport::prepareGrid(calculation);
        EXPECT_EQ(firstPointUnlikeTheSearch(calculation), 0) << c.what;
    }
}

// A grid energy equal to a table energy takes that entry as the upper end,
// of equal energies the first, going on from the entry before as well.
TEST(GridSweep, GridEnergyOnATableEnergy) {
    struct Case {
        std::vector<std::pair<double, double>> table;
        std::int64_t k;
        double energy, fpp;
    };
    const Case cases[] = {
        {{{0.0, 1.0}, {11.0, 0.2}}, 3, 11.0, 0x1.9999999999994p-3},
        {{{5.0, 1.0}, {12.0, 4.0}, {12.0, 6.0}, {20.0, 2.0}}, 5, 12.0, 4.0},
    };
    for (const Case& c : cases) {
        Calculation calculation = testsupport::calculationOf(c.table);
        testsupport::prepareGrid(calculation);
        ASSERT_EQ(calculation.gridEnergy[c.k], c.energy);
        EXPECT_EQ(bits(calculation.gridFpp[c.k]), bits(c.fpp)) << "k = " << c.k << ": " << calculation.gridFpp[c.k];
    }
}

TEST(GridSweep, AGridEnergyBelowTheOneBeforeStartsAgain) {
    Calculation c = testsupport::workedExample();
    // Energies that fall, jump back and repeat: the sweep must not carry a
    // bracket over from a higher grid energy.
    const double energies[] = {30.0, 11.0, 11.0, 27.5, 4.0, 31.0, 12.0, 35.0, 26.0};
    for (std::size_t k = 0; k < std::size(energies); ++k) c.gridEnergy[20 + k] = energies[k];
    testsupport::expectNone(interpolateGrid(c));
    EXPECT_EQ(firstPointUnlikeTheSearch(c), 0);
}

TEST(GridSweep, MillionEntriesInWellUnderASecond) {
    Calculation c;
    c.entryCount = TABLE_CAPACITY;
    for (std::int32_t k = 1; k <= c.entryCount; ++k) {
        c.inputEnergy[k] = 0.5 * k - 0.25;  // up to 499999.75 eV
        c.inputFpp[k] = 1.0 + 1000.0 / c.inputEnergy[k];
    }
    c.topEnergy = 499999;
    buildGrid(c);
    const auto start = std::chrono::steady_clock::now();
    testsupport::expectNone(interpolateGrid(c));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    // The search from the start costs up to a million steps a point: a sample.
    for (std::int64_t k = 1; k <= interpolatedPointCount(c); k += 24999) {
        const double g = c.gridEnergy[k];
        EXPECT_EQ(bits(c.gridFpp[k]), bits(interpolatedFpp(c, g, findBracket(c, g)))) << "k = " << k;
    }
}

}  // namespace
