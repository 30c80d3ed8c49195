// Prints the plain sum's f' rows of a spectrum file, bit for bit: what the Python module's rows are held against.
//
// reference_rows SPECTRUM FIRST LAST
// Reads SPECTRUM as the program does, builds and interpolates its grid with
// the traps armed, and prints "row energy-bits f'-bits f''-bits" in
// hexadecimal for the rows FIRST to LAST, each f' from principalValueSum.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/errors.h"
#include "textio/platform.h"
#include "textio/units.h"
#include "transform/grid.h"
#include "transform/kk_sum.h"

namespace {

unsigned long long bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    textio::startUnits(0, nullptr);
    textio::armFloatingPointTraps();
    transform::Calculation c;
    const std::string name = argv[1];
    transform::SpectrumRefusal refusal;
    if (textio::Condition condition = transform::readSpectrum(c, name.c_str(), static_cast<int>(name.size()), refusal))
        textio::endProgram(condition);
    if (refusal != transform::SpectrumRefusal::NONE) return 3;
    transform::buildGrid(c);
    if (textio::Condition condition = transform::interpolateGrid(c)) textio::endProgram(condition);
    const long first = std::atol(argv[2]);
    const long last = std::atol(argv[3]);
    if (first < 1 || last > transform::TABLE_CAPACITY) return 2;
    for (long i = first; i <= last; ++i) {
        const auto row = static_cast<std::int32_t>(i);
        double fp;
        const textio::Condition condition = transform::checkedPrincipalValueSum(c, row, fp);
        if (condition) textio::endProgram(condition);
        char line[96];
        const int length = std::snprintf(line, sizeof line, "%d %llx %llx %llx\n", row, bitsOf(c.gridEnergy[row]),
                                         bitsOf(fp), bitsOf(c.gridFpp[row]));
        textio::platform::writeAll(1, line, length);
    }
    textio::endProgram({});
}
