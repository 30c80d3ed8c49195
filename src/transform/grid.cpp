// Reading the spectrum file and preparing the 0.5 eV grid.
#include "transform/grid.h"

#include "textio/float_checks.h"
#include "textio/list_reader.h"
#include "textio/units.h"

namespace transform {

double InputEnergy[TABLE_CAPACITY + 1];
double InputFpp[TABLE_CAPACITY + 1];
double GridEnergy[TABLE_CAPACITY + 1];
double GridFpp[TABLE_CAPACITY + 1];
double GridOmega[TABLE_CAPACITY + 1];
double GridFp[TABLE_CAPACITY + 1];

namespace {
double StepSquares[TABLE_CAPACITY + 1];
double StepWidths[TABLE_CAPACITY + 1];
double RowsAhead[TABLE_CAPACITY + 1];
}  // namespace

Calculation& programCalculation() {
    static Calculation program{InputEnergy, InputFpp, GridEnergy, GridFpp, GridOmega,
                               GridFp,      StepSquares, StepWidths, RowsAhead};
    return program;
}

std::int32_t& EntryCount = programCalculation().entryCount;
std::int32_t& TopEnergy = programCalculation().topEnergy;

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

textio::Condition readSpectrum(const char* inputFileName, SpectrumRefusal& refusal) {
    return readSpectrum(programCalculation(), inputFileName, TEXT_LENGTH, refusal);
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

void buildGrid() { buildGrid(programCalculation()); }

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

}  // namespace

std::int32_t findBracket(const Calculation& c, double g) { return nextBracket(c, g, 2); }

std::int32_t findBracket(double g) { return findBracket(programCalculation(), g); }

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
        // Without armed traps a fault shows only in the flags: the point is
        // computed again one operation at a time, which reports the first.
        if (textio::trappedFlagsRaised()) {
            textio::Condition fault = textio::firstFaultOf([&] {
                interpolatedFpp<textio::CheckedReal>(c, g, upper);
                angularFrequency<textio::CheckedReal>(g);
            });
            if (fault) return fault;
        }
    }
    return {};
}

textio::Condition interpolateGrid() { return interpolateGrid(programCalculation()); }

}  // namespace transform
