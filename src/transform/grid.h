// A calculation and its tables: the spectrum, the 0.5 eV grid with its interpolated f'' and angular frequencies; the constants.
#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "textio/errors.h"

// The rows are defined to the last bit: every operation must be rounded to
// its own 64-bit type before the next one uses it.
static_assert(FLT_EVAL_METHOD == 0, "kkfprime needs each operation rounded to its own type");

namespace transform {

inline constexpr std::int32_t INPUT_UNIT = 1;
inline constexpr std::int32_t RESULT_UNIT = 2;
inline constexpr std::int32_t TABLE_CAPACITY = 1000000;
inline constexpr int TEXT_LENGTH = 60;

// The physical constants are single-precision numbers, widened exactly.
inline constexpr double PI_SINGLE = std::bit_cast<float>(0x40490FDAu);
inline constexpr double PLANCK_H = std::bit_cast<float>(0x085C2FC6u);
inline constexpr double ELEMENTARY_CHARGE = std::bit_cast<float>(0x203D217Bu);

inline constexpr double GRID_START = 10.0;
inline constexpr double GRID_STEP = 0.5;

// The highest last energy whose grid still fits the tables (T at most 500000).
inline constexpr double TOP_ENERGY_LIMIT = 500001.0;

// One calculation: its tables and scalars, in fresh zero pages that it owns
// for as long as it lives. Each table holds TABLE_CAPACITY + 1 entries and is
// indexed from 1 (entry 0 is never used). A calculation only ever overwrites
// entries, so entries it does not write keep what an earlier calculation in
// the same object left there, or zero. Moving a calculation hands its tables
// over and leaves it with none; it is never copied.
class Calculation {
public:
    // Which tables get pages: reading a spectrum needs only the two input
    // tables, and the others stay null.
    enum Extent { INPUT_TABLES = 2, ALL_TABLES = 9 };

    // Throws std::bad_alloc when the system gives no pages for the tables.
    explicit Calculation(Extent extent = ALL_TABLES);
    ~Calculation();
    Calculation(Calculation&& other) noexcept;
    Calculation& operator=(Calculation&& other) noexcept;
    Calculation(const Calculation&) = delete;
    Calculation& operator=(const Calculation&) = delete;

    double* inputEnergy = nullptr;  // E(i)
    double* inputFpp = nullptr;     // F(i)
    double* gridEnergy = nullptr;   // G(k)
    double* gridFpp = nullptr;      // P(k)
    double* gridOmega = nullptr;    // omega(k)
    double* gridFp = nullptr;       // R(k)
    // Work tables of the fast rows: omega(j) * omega(j), omega(j) - omega(j - 1),
    // and the rows summed ahead of the writing, by row - first row.
    double* stepSquares = nullptr;
    double* stepWidths = nullptr;
    double* rowsAhead = nullptr;
    bool exactPiQuotients = false;  // the last prepared terms passed the data check of the exact PI division
    std::int32_t entryCount = 0;    // N
    std::int32_t topEnergy = 0;     // T

private:
    void releasePages() noexcept;

    void* pages_ = nullptr;  // every table of the calculation, one after another
    std::size_t pageBytes_ = 0;
};

// Why a spectrum file was not taken into the tables.
enum class SpectrumRefusal { NONE, TOO_FEW_ENTRIES, TOO_MANY_ENTRIES, ENERGY_TOO_HIGH };

// Reads the count and the energy/f'' rows of the named file (`length`
// characters, blanks trimmed) on INPUT_UNIT and derives T, or says in
// `refusal` why the table was not taken; the unit is disconnected again in
// every case. Returns the condition of a statement that failed.
[[nodiscard]] textio::Condition readSpectrum(Calculation& calculation, const char* fileName, int length,
                                             SpectrumRefusal& refusal);

// T from the last energy E(N): truncated toward zero, held at the smallest
// integer below it. The caller refuses energies of TOP_ENERGY_LIMIT and more.
std::int32_t topEnergyOf(double lastEnergy);

// The console line that tells the user why a spectrum was refused.
const char* refusalText(SpectrumRefusal refusal);

// Grid energies 10.0 eV, 10.5 eV, ... for points 1 to 2*T (point 1 always).
void buildGrid(Calculation& calculation);

// f'' and angular frequency of grid points 1 to 2*T - 5; returns the MATH
// condition of the first point that faults, which ends the interpolation.
[[nodiscard]] textio::Condition interpolateGrid(Calculation& calculation);

// The upper table entry of the interpolation pair for grid energy g: 1 when
// g <= E(1), else the smallest j >= 2 with g <= E(j), or N + 1 when g lies
// above every entry.
std::int32_t findBracket(const Calculation& calculation, double g);

// f'' at g from the entries j - 1 and j, with the flat continuations at both
// ends of the table. Real is double, or textio::CheckedReal to replay a
// point whose exception flags showed a fault.
template <typename Real>
Real interpolatedFpp(const Calculation& c, Real g, std::int32_t j) {
    if (j == 1) return Real(c.inputFpp[1]);
    if (j > c.entryCount) return Real(c.inputFpp[c.entryCount]);
    const Real dF = Real(c.inputFpp[j]) - Real(c.inputFpp[j - 1]);
    const Real dE = Real(c.inputEnergy[j]) - Real(c.inputEnergy[j - 1]);
    const Real slope = dF / dE;
    const Real offset = g - Real(c.inputEnergy[j - 1]);
    const Real rise = slope * offset;
    return rise + Real(c.inputFpp[j - 1]);
}

template <typename Real>
Real angularFrequency(Real g) {
    const Real frequency = g / Real(PLANCK_H);
    const Real charged = frequency * Real(ELEMENTARY_CHARGE);
    const Real half = charged * Real(PI_SINGLE);
    return half * Real(2.0);
}

// Counts of grid points, computed without 32-bit overflow.
inline std::int64_t gridPointCount(const Calculation& c) {
    return c.topEnergy < 1 ? 1 : 2 * static_cast<std::int64_t>(c.topEnergy);
}
inline std::int64_t interpolatedPointCount(const Calculation& c) { return 2 * static_cast<std::int64_t>(c.topEnergy) - 5; }

}  // namespace transform
