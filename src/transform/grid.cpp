// A calculation's tables in pages of their own, reading the spectrum file and preparing the 0.5 eV grid.
#include "transform/grid.h"

#include <cmath>
#include <new>
#include <utility>

#include "textio/float_checks.h"
#include "textio/list_reader.h"
#include "textio/platform.h"
#include "textio/units.h"

#if defined(__SANITIZE_ADDRESS__)
#define KKF_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KKF_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KKF_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace transform {

namespace {

// The tables lie one after another, each TABLE_CAPACITY + 1 entries followed
// by a gap up to the next 4 KiB boundary.
constexpr std::size_t TABLE_BYTES = (TABLE_CAPACITY + 1) * sizeof(double);
constexpr std::size_t TABLE_STRIDE = (TABLE_BYTES + 4095) / 4096 * 4096;
static_assert(TABLE_STRIDE - TABLE_BYTES >= 64, "a gap after every table");

// The tables in the order they are laid out, the input tables first.
constexpr double* Calculation::*TABLES[Calculation::ALL_TABLES] = {
    &Calculation::inputEnergy, &Calculation::inputFpp,    &Calculation::gridEnergy,
    &Calculation::gridFpp,     &Calculation::gridOmega,   &Calculation::gridFp,
    &Calculation::stepSquares, &Calculation::stepWidths, &Calculation::rowsAhead};

// Under AddressSanitizer the gap after each table is poisoned, as the
// redzone after a global would be, so that a step past a table's end is
// reported; the pages are given back to the system unpoisoned.
void poisonGaps([[maybe_unused]] void* pages, [[maybe_unused]] std::size_t bytes, [[maybe_unused]] bool poisoned) {
#ifdef KKF_ADDRESS_SANITIZER
    for (std::size_t offset = 0; offset < bytes; offset += TABLE_STRIDE) {
        char* gap = static_cast<char*>(pages) + offset + TABLE_BYTES;
        if (poisoned) {
            ASAN_POISON_MEMORY_REGION(gap, TABLE_STRIDE - TABLE_BYTES);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(gap, TABLE_STRIDE - TABLE_BYTES);
        }
    }
#endif
}

}  // namespace

Calculation::Calculation(Extent extent) : pageBytes_(static_cast<std::size_t>(extent) * TABLE_STRIDE) {
    pages_ = textio::platform::allocateZeroPages(pageBytes_);
    if (pages_ == nullptr) throw std::bad_alloc();
    poisonGaps(pages_, pageBytes_, true);
    char* start = static_cast<char*>(pages_);
    for (int t = 0; t < extent; ++t) this->*TABLES[t] = reinterpret_cast<double*>(start + t * TABLE_STRIDE);
}

Calculation::~Calculation() { releasePages(); }

Calculation::Calculation(Calculation&& other) noexcept { *this = std::move(other); }

Calculation& Calculation::operator=(Calculation&& other) noexcept {
    if (this == &other) return *this;
    releasePages();
    for (double* Calculation::*table : TABLES) this->*table = std::exchange(other.*table, nullptr);
    exactPiQuotients = std::exchange(other.exactPiQuotients, false);
    entryCount = std::exchange(other.entryCount, 0);
    topEnergy = std::exchange(other.topEnergy, 0);
    pages_ = std::exchange(other.pages_, nullptr);
    pageBytes_ = std::exchange(other.pageBytes_, 0);
    return *this;
}

void Calculation::releasePages() noexcept {
    if (pages_ != nullptr) poisonGaps(pages_, pageBytes_, false);
    textio::platform::releasePages(pages_, pageBytes_);
    pages_ = nullptr;
    pageBytes_ = 0;
}

std::int32_t topEnergyOf(double lastEnergy) {
    if (lastEnergy < -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(lastEnergy);
}

namespace {

// The count and the rows of the spectrum on the connected INPUT_UNIT.
textio::Condition readEntries(Calculation& c, SpectrumRefusal& refusal) {
    using textio::ListReader;
    ListReader::begin(INPUT_UNIT);
    ListReader::getInt32(c.entryCount);
    if (textio::Condition condition = ListReader::end()) return condition;

    refusal = SpectrumRefusal::NONE;
    if (c.entryCount < 1) {
        refusal = SpectrumRefusal::TOO_FEW_ENTRIES;
    } else if (c.entryCount > TABLE_CAPACITY) {
        refusal = SpectrumRefusal::TOO_MANY_ENTRIES;
    } else {
        for (std::int32_t i = 1; i <= c.entryCount; ++i) {
            ListReader::begin(INPUT_UNIT);
            ListReader::getReal64(c.inputEnergy[i]);
            ListReader::getReal64(c.inputFpp[i]);
            if (textio::Condition condition = ListReader::end()) return condition;
        }
        if (c.inputEnergy[c.entryCount] >= TOP_ENERGY_LIMIT) {
            refusal = SpectrumRefusal::ENERGY_TOO_HIGH;
        } else {
            c.topEnergy = topEnergyOf(c.inputEnergy[c.entryCount]);
        }
    }
    return {};
}

}  // namespace

textio::Condition readSpectrum(Calculation& c, const char* fileName, int length, SpectrumRefusal& refusal) {
    refusal = SpectrumRefusal::NONE;
    textio::Condition condition = textio::openUnit(INPUT_UNIT, fileName, length);
    if (!condition) condition = readEntries(c, refusal);
    // Disconnected in every case; closing a unit that was read writes nothing.
    textio::Condition closed = textio::closeUnit(INPUT_UNIT);
    return condition ? condition : closed;
}

const char* refusalText(SpectrumRefusal refusal) {
    switch (refusal) {
        case SpectrumRefusal::TOO_FEW_ENTRIES: return "The input file must hold at least one entry.";
        case SpectrumRefusal::TOO_MANY_ENTRIES: return "The input file holds more than 1000000 entries.";
        case SpectrumRefusal::ENERGY_TOO_HIGH: return "The last energy of the input file must lie below 500001 eV.";
        case SpectrumRefusal::NONE: break;
    }
    return "";
}

void buildGrid(Calculation& c) {
    c.gridEnergy[1] = GRID_START;
    const std::int64_t last = gridPointCount(c);
    for (std::int64_t k = 2; k <= last; ++k) c.gridEnergy[k] = c.gridEnergy[k - 1] + GRID_STEP;
}

namespace {

// The entry findBracket gives for g, found by going on from `upper`, the
// entry it gave for a grid energy not above g: no entry j >= 2 below that
// one holds an energy at or above g, whatever the order of the table.
std::int32_t nextBracket(const Calculation& c, double g, std::int32_t upper) {
    if (g <= c.inputEnergy[1]) return 1;
    std::int32_t j = upper < 2 ? 2 : upper;
    while (j <= c.entryCount && !(g <= c.inputEnergy[j])) ++j;
    return j;
}

// Where no exception flags are kept: a point met no fault when its f'' and
// frequency are finite and so is the one divisor that is not a constant,
// the energy step of its entries (found again here).
bool pointShowsFault(const Calculation& c, std::int32_t j, double fpp, double omega) {
    if (!std::isfinite(fpp) || !std::isfinite(omega)) return true;
    return j >= 2 && j <= c.entryCount && !std::isfinite(c.inputEnergy[j] - c.inputEnergy[j - 1]);
}

}  // namespace

std::int32_t findBracket(const Calculation& c, double g) { return nextBracket(c, g, 2); }

textio::Condition interpolateGrid(Calculation& c) {
    const std::int64_t last = interpolatedPointCount(c);
    std::int32_t upper = 2;
    double previous = 0.0;
    textio::clearTrappedFlags();
    for (std::int64_t k = 1; k <= last; ++k) {
        const double g = c.gridEnergy[k];
        // The grid rises; a grid energy below the one before starts the sweep again.
        if (k == 1 || !(g >= previous)) upper = 2;
        upper = nextBracket(c, g, upper);
        previous = g;
        c.gridFpp[k] = interpolatedFpp(c, g, upper);
        c.gridOmega[k] = angularFrequency(g);
        // Without armed traps a fault shows only in the flags, or without
        // flags in the values: the point is computed again one operation at a
        // time, which reports the first.
        if (textio::faultSuspected([&] { return pointShowsFault(c, upper, c.gridFpp[k], c.gridOmega[k]); })) {
            textio::Condition fault = textio::firstFaultOf([&] {
                interpolatedFpp<textio::CheckedReal>(c, g, upper);
                angularFrequency<textio::CheckedReal>(g);
            });
            if (fault) return fault;
        }
    }
    return {};
}

}  // namespace transform
