// The core of the JavaScript module kkfprime.mjs: the program's spectrum reader, its exact f' rows and its
// result-file writer, called from JavaScript through plain C functions on the WebAssembly memory.
//
// Each call returns STATUS_DONE, STATUS_CONDITION (the program would have reported a condition: its letter,
// number and message line are kept for kkf_condition_*) or STATUS_REFUSED (arguments the program could never
// have been given: the reason is kept for kkf_message); its results stay until the next call of that function.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "textio/errors.h"
#include "textio/float_checks.h"
#include "textio/list_writer.h"
#include "textio/memory_files.h"
#include "textio/units.h"
#include "transform/fast_sum.h"
#include "transform/grid.h"
#include "transform/kk_sum.h"
#include "transform/row_range.h"

namespace {

using transform::Calculation;

enum Status : int { STATUS_DONE = 0, STATUS_CONDITION = 1, STATUS_REFUSED = 2 };

// The names under which the front end's bytes and the result file lie in memory.
constexpr char SPECTRUM_NAME[] = "spectrum";
constexpr char RESULT_NAME[] = "result";

struct LastCall {
    char letter = 0;
    int number = 0;
    std::string message;
    std::vector<double> energy, fp, fpp;
    std::string resultBytes;
};
LastCall Last;

// One calculation for every transform, its tables made at the first: as in the program's dialogue, what an
// earlier calculation left in the tables stays there, and no row reads it (rows above the last grid point
// a table fills are refused). Making 72 MB of zero tables at each call would cost more than a short range.
Calculation& sharedCalculation() {
    static Calculation calculation;
    return calculation;
}

Status conditionMet(const textio::Condition& condition) {
    Last.letter = condition.letter();
    Last.number = condition.number();
    Last.message.assign(condition.message());
    return STATUS_CONDITION;
}

Status refused(std::string reason) {
    Last.message = std::move(reason);
    return STATUS_REFUSED;
}

// The unit table is made at the first call, after every static initialiser has run.
void startCall() {
    static const bool unitsReady = (textio::resetUnits(), true);
    (void)unitsReady;
    Last.letter = 0;
    Last.number = 0;
    Last.message.clear();
}

// The f' rows straight into the result, in row order.
class RowsIntoVector final : public transform::RowSink {
public:
    RowsIntoVector(std::vector<double>& fp, std::int32_t first) : fp_(fp), first_(first) {}
    textio::Condition take(std::int32_t row, double fp) override {
        fp_[static_cast<std::size_t>(row - first_)] = fp;
        return {};
    }

private:
    std::vector<double>& fp_;
    std::int32_t first_;
};

textio::Condition writeResultRecords(const double* energy, const double* fp, const double* fpp, int count) {
    using textio::ListWriter;
    textio::Condition condition =
        textio::openUnit(transform::RESULT_UNIT, RESULT_NAME, static_cast<int>(sizeof RESULT_NAME - 1));
    for (int k = 0; k < count && !condition; ++k) {
        ListWriter::begin(transform::RESULT_UNIT);
        ListWriter::putReal64(energy[k]);
        ListWriter::putReal64(fp[k]);
        ListWriter::putReal64(fpp[k]);
        condition = ListWriter::end();
    }
    textio::Condition closed = textio::closeUnit(transform::RESULT_UNIT);
    return condition ? condition : closed;
}

}  // namespace

extern "C" {

// Reads `length` bytes of a spectrum file as the program reads its input file.
EMSCRIPTEN_KEEPALIVE int kkf_read_spectrum(const char* bytes, int length) {
    startCall();
    textio::platform::putMemoryFile(SPECTRUM_NAME, std::string_view(bytes, static_cast<std::size_t>(length)));
    // Fresh tables: a null value in the file keeps what the table held, which must be zero here.
    Calculation c(Calculation::INPUT_TABLES);
    transform::SpectrumRefusal refusal;
    textio::Condition condition;
    {
        textio::FloatingPointScope arithmetic;
        condition = transform::readSpectrum(c, SPECTRUM_NAME, static_cast<int>(sizeof SPECTRUM_NAME - 1), refusal);
    }
    textio::platform::forgetMemoryFile(SPECTRUM_NAME);
    if (condition) return conditionMet(condition);
    if (refusal != transform::SpectrumRefusal::NONE) return refused(transform::refusalText(refusal));
    Last.energy.assign(c.inputEnergy + 1, c.inputEnergy + 1 + c.entryCount);
    Last.fpp.assign(c.inputFpp + 1, c.inputFpp + 1 + c.entryCount);
    Last.fp.clear();
    return STATUS_DONE;
}

// The rows for the grid energies from first to last eV, as the Python module's transform gives them.
EMSCRIPTEN_KEEPALIVE int kkf_transform(const double* energy, const double* fpp, int count, double first,
                                       double last) {
    startCall();
    if (std::string reason = transform::tableRefusal(energy, fpp, count, first, last); !reason.empty())
        return refused(std::move(reason));
    const transform::RowRange rows = transform::rowsBetween(first, last);
    const std::int64_t firstRow = rows.first;
    const std::int64_t lastRow = rows.last;
    const bool noRows = rows.empty();
    const auto rowCount = static_cast<std::size_t>(rows.count());

    Calculation& c = sharedCalculation();
    std::memcpy(c.inputEnergy + 1, energy, static_cast<std::size_t>(count) * sizeof(double));
    std::memcpy(c.inputFpp + 1, fpp, static_cast<std::size_t>(count) * sizeof(double));
    c.entryCount = count;
    c.topEnergy = transform::topEnergyOf(energy[count - 1]);
    if (std::string reason = transform::rowsRefusal(c, rows); !reason.empty()) return refused(std::move(reason));

    Last.fp.assign(rowCount, 0.0);
    textio::Condition condition;
    {
        textio::FloatingPointScope arithmetic;
        transform::buildGrid(c);
        condition = transform::interpolateGrid(c);
        if (!condition && !noRows) {
            RowsIntoVector sink(Last.fp, static_cast<std::int32_t>(firstRow));
            condition = transform::computeRows(c, static_cast<std::int32_t>(firstRow),
                                               static_cast<std::int32_t>(lastRow), sink, transform::RowSettings{});
        }
    }
    if (condition) return conditionMet(condition);
    Last.energy.assign(c.gridEnergy + firstRow, c.gridEnergy + firstRow + rowCount);
    Last.fpp.assign(c.gridFpp + firstRow, c.gridFpp + firstRow + rowCount);
    return STATUS_DONE;
}

// The result file's bytes for these rows, written by the program's own writer into a fresh file.
EMSCRIPTEN_KEEPALIVE int kkf_result_text(const double* energy, const double* fp, const double* fpp, int count) {
    startCall();
    for (int k = 0; k < count; ++k) {
        if (!std::isfinite(energy[k]) || !std::isfinite(fp[k]) || !std::isfinite(fpp[k]))
            return refused("row " + std::to_string(k) + " holds a NaN or infinity, which the program never writes");
    }
    textio::platform::forgetMemoryFile(RESULT_NAME);
    textio::Condition condition;
    {
        textio::FloatingPointScope arithmetic;
        condition = writeResultRecords(energy, fp, fpp, count);
    }
    Last.resultBytes.clear();
    textio::platform::memoryFileBytes(RESULT_NAME, Last.resultBytes);
    textio::platform::forgetMemoryFile(RESULT_NAME);
    if (condition) return conditionMet(condition);
    return STATUS_DONE;
}

// The results of the last call.
EMSCRIPTEN_KEEPALIVE int kkf_count() { return static_cast<int>(Last.energy.size()); }
EMSCRIPTEN_KEEPALIVE const double* kkf_energy() { return Last.energy.data(); }
EMSCRIPTEN_KEEPALIVE const double* kkf_fp() { return Last.fp.data(); }
EMSCRIPTEN_KEEPALIVE const double* kkf_fpp() { return Last.fpp.data(); }
EMSCRIPTEN_KEEPALIVE const char* kkf_result_bytes() { return Last.resultBytes.data(); }
EMSCRIPTEN_KEEPALIVE int kkf_result_length() { return static_cast<int>(Last.resultBytes.size()); }
EMSCRIPTEN_KEEPALIVE int kkf_condition_letter() { return Last.letter; }
EMSCRIPTEN_KEEPALIVE int kkf_condition_number() { return Last.number; }
EMSCRIPTEN_KEEPALIVE const char* kkf_message() { return Last.message.c_str(); }

}  // extern "C"
