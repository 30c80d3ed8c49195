// The core of the JavaScript module kkfprime.mjs: the program's spectrum reader, its exact f' rows and its
// result-file writer, and the table preparation and edge summary of src/edge, called from JavaScript through
// plain C functions on the WebAssembly memory.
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

#include "edge/chantler_table.h"
#include "edge/decimal_text.h"
#include "edge/element_data.h"
#include "edge/normalise.h"
#include "edge/prepare.h"
#include "edge/summary.h"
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
    std::vector<std::string> lines;  // the preparation's warnings, then its notes
    int warningCount = 0;
};
LastCall Last;

// The element read last: its place in the data file, found in the index, and its table once the section's
// bytes are read. Only the one element's section is ever read.
struct LoadedElement {
    std::string dataName;
    edge::SectionPlace place;
    edge::ElementTable table;
    bool read = false;
};
LoadedElement Element;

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
    Last.lines.clear();
    Last.warningCount = 0;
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

// A window of the normalisation: a width in eV (NaN for none) or LOW:HIGH (empty for none).
bool readWindow(double width, const char* range, edge::WindowChoice& choice) {
    if (!std::isnan(width)) choice.width = width;
    if (range[0] == '\0') return true;
    edge::EnergyRange read;
    if (!edge::readEnergyRange(range, read)) return false;
    choice.range = read;
    return true;
}

// The rows of a prepared table's text (the count line, then "energy f''" lines) as the program reads them.
void takeTableRows(std::string_view text) {
    Last.energy.clear();
    Last.fpp.clear();
    std::size_t at = text.find('\n') + 1;  // past the count
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');
        double energy = 0.0, fpp = 0.0;
        edge::readDecimal(line.substr(0, space), energy);
        edge::readDecimal(line.substr(space + 1), fpp);
        Last.energy.push_back(energy);
        Last.fpp.push_back(fpp);
        at = end + 1;
    }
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

// Finds an element by name or symbol in the element data file's index (`header`: the file's start, at least
// up to its first section) and keeps its section's place, for kkf_place_offset/kkf_place_length.
EMSCRIPTEN_KEEPALIVE int kkf_find_element(const char* header, int length, const char* dataName,
                                          const char* name) {
    startCall();
    edge::ElementIndex index;
    if (auto refusal = edge::readElementIndex(std::string_view(header, static_cast<std::size_t>(length)), dataName,
                                              index))
        return refused(refusal->line);
    int z = 0;
    if (auto refusal = edge::findElement(index, name, z)) return refused(*refusal);
    Element = LoadedElement{dataName, index.sections[static_cast<std::size_t>(z - 1)], {}, false};
    return STATUS_DONE;
}

// Reads the section of the element found last: exactly the bytes its place names.
EMSCRIPTEN_KEEPALIVE int kkf_read_element(const char* section, int length) {
    startCall();
    Element.read = false;
    if (auto refusal = edge::readElementSection(std::string_view(section, static_cast<std::size_t>(length)),
                                                Element.dataName, Element.place, Element.table))
        return refused(refusal->line);
    Element.read = true;
    return STATUS_DONE;
}

// The tabulated energy of the read element's edge, as the one value of kkf_energy.
EMSCRIPTEN_KEEPALIVE int kkf_edge_energy(const char* edgeName) {
    startCall();
    if (!Element.read) return refused("no element read");
    edge::AbsorptionEdge found;
    if (auto refusal = edge::findEdge(Element.table, edgeName, found)) return refused(*refusal);
    Last.energy.assign(1, found.energy);
    return STATUS_DONE;
}

// Prepares the read element's table for `edgeName` as kkfprime-prepare does: times (NaN: the default end),
// the scan's bytes named `scanName` (none when scanName is empty), normalised when `normalise` is set, around
// edgeEnergy (NaN: the tabulated edge) with the fit windows given. The rows are kept as kkf_energy/kkf_fpp,
// the table's text as the result bytes, the warnings and notes as kkf_line.
EMSCRIPTEN_KEEPALIVE int kkf_prepare_table(const char* edgeName, double times, const char* scan, int scanLength,
                                           const char* scanName, int normalise, double edgeEnergy,
                                           double preWidth, const char* preRange, double postWidth,
                                           const char* postRange) {
    startCall();
    if (!Element.read) return refused("no element read");
    edge::PrepareRequest request;
    request.element = Element.table.symbol;
    request.edge = edgeName;
    if (!std::isnan(times)) request.times = times;
    if (scanName[0] != '\0') request.measured = scanName;
    request.normalise = normalise != 0;
    if (!std::isnan(edgeEnergy)) request.edgeEnergy = edgeEnergy;
    if (!readWindow(preWidth, preRange, request.pre))
        return refused(std::string("preEdge (") + preRange + ") is not a window LOW:HIGH in eV, both positive, LOW below HIGH");
    if (!readWindow(postWidth, postRange, request.post))
        return refused(std::string("postEdge (") + postRange + ") is not a window LOW:HIGH in eV, both positive, LOW below HIGH");
    edge::PrepareResult result;
    std::string table;
    if (auto refusal = edge::prepareTableText(Element.table, request,
                                              std::string_view(scan, static_cast<std::size_t>(scanLength)), table,
                                              result))
        return refused(*refusal);
    takeTableRows(table);
    Last.resultBytes = std::move(table);
    Last.lines = result.warnings;
    Last.warningCount = static_cast<int>(result.warnings.size());
    Last.lines.insert(Last.lines.end(), result.notes.begin(), result.notes.end());
    return STATUS_DONE;
}

// kkfprime-report --json of the result file these rows make (named "rows"), as the result bytes.
EMSCRIPTEN_KEEPALIVE int kkf_edge_points(const double* energy, const double* fp, const double* fpp, int count,
                                         double edgeEnergy, double window, double remote) {
    if (int status = kkf_result_text(energy, fp, fpp, count); status != STATUS_DONE) return status;
    std::vector<edge::ResultRow> rows;
    if (auto refusal = edge::readResultRows(Last.resultBytes, "rows", rows)) return refused(*refusal);
    edge::Summary summary;
    if (auto refusal = edge::summarise("rows", rows, {edgeEnergy, window, remote}, summary))
        return refused(*refusal);
    Last.resultBytes = edge::summaryJson(summary);
    return STATUS_DONE;
}

EMSCRIPTEN_KEEPALIVE double kkf_place_offset() { return static_cast<double>(Element.place.offset); }
EMSCRIPTEN_KEEPALIVE double kkf_place_length() { return static_cast<double>(Element.place.length); }
EMSCRIPTEN_KEEPALIVE int kkf_line_count() { return static_cast<int>(Last.lines.size()); }
EMSCRIPTEN_KEEPALIVE int kkf_warning_count() { return Last.warningCount; }
EMSCRIPTEN_KEEPALIVE const char* kkf_line(int k) { return Last.lines[static_cast<std::size_t>(k)].c_str(); }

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
