/*
 * Builds one element's input table for one edge, optionally replacing its values over a measured
 * scan's energy range. prepareTable loads the element from the data file and checks the output
 * path; prepareTableText starts from an element table and scan bytes already in memory and fills a
 * string. Both pass through spliceRequested, which finds the table's end, reads the scan with the
 * reader it is given, normalises it when asked and splices it onto the grid through spliceScan and
 * interpolate. Warnings and notes collect in the PrepareResult in the order the steps run, and the
 * first refusal is returned at once.
 */
#include "edge/prepare.h"

#include <cmath>
#include <filesystem>

#include "edge/python_numbers.h"

namespace edge {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool pathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}

// The first grid point at or above `energy`, for an energy inside the grid.
std::size_t gridIndexAtOrAbove(double energy) {
    // The ceil only estimates the index, since the division may round. The two loops correct it to
    // the least i with gridEnergy(i) >= energy, stepping back when the estimate overshoots and
    // forward when it falls short.
    std::size_t i = static_cast<std::size_t>(std::ceil((energy - GRID_START) / GRID_STEP));
    while (i > 0 && gridEnergy(i - 1) >= energy) --i;
    while (gridEnergy(i) < energy) ++i;
    return i;
}

std::string joinLine(const char* side, double tableEnergy, double tableValue, double scanEnergy, double scanValue) {
    const double step = scanValue - tableValue;
    // The "+" is added only when the sign bit is clear. A negative step takes its minus from
    // fixedText, and -0.0 prints with no "+".
    return std::string(side) + " join: table " + fixedText(tableValue, 4) + " e at " + shortNumber(tableEnergy) +
           " eV, scan " + fixedText(scanValue, 4) + " e at " + shortNumber(scanEnergy) + " eV (step " +
           (std::signbit(step) ? "" : "+") + fixedText(step, 4) + " e)";
}

// Normalises the scan read (when asked to) and keeps its warnings.
std::optional<std::string> fitMeasuredScan(const PrepareRequest& request, const ElementTable& element,
                                           const AbsorptionEdge& edge, const ChantlerF2& f2, MeasuredScan& scan,
                                           PrepareResult& result) {
    const std::string& name = *request.measured;
    // The scan's own warnings are kept even when no normalisation is asked for.
    result.warnings.insert(result.warnings.end(), scan.warnings.begin(), scan.warnings.end());
    if (!request.normalise) return std::nullopt;
    NormalisationRequest fit;
    fit.pre = request.pre;
    fit.post = request.post;
    // A given --edge replaces the tabulated energy, both for placing the fit windows and in the
    // text the report names.
    if (request.edgeEnergy) {
        fit.edge = *request.edgeEnergy;
        fit.edgeText = "the edge (" + energyText(*request.edgeEnergy) + " eV)";
    } else {
        fit.edge = edge.energy;
        fit.edgeText = "the " + element.symbol + " " + edge.name + " edge (" + shortNumber(edge.energy) + " eV)";
    }
    Normalisation normalisation;
    // On a refusal the fit's report and warnings are dropped with it.
    if (auto refusal = normaliseScan(name, f2, fit, scan, normalisation)) return refusal;
    result.notes.insert(result.notes.end(), normalisation.report.begin(), normalisation.report.end());
    result.warnings.insert(result.warnings.end(), normalisation.warnings.begin(), normalisation.warnings.end());
    return std::nullopt;
}

}  // namespace

double interpolate(const std::vector<double>& energies, const std::vector<double>& values, double x,
                   std::size_t& guess) {
    // The energies must be non-empty and ascending, and x must lie within them.
    const std::size_t last = energies.size() - 1;
    // `guess` carries over between calls. It restarts at 0 only if it lies past the end or above
    // x, so ascending x walks the energies once.
    if (guess > last || energies[guess] > x) guess = 0;
    while (guess < last && energies[guess + 1] <= x) ++guess;
    const std::size_t j = guess;
    // An exact hit, or x at the last energy, returns the stored value without dividing.
    if (j == last || energies[j] == x) return values[j];
    const double slope = (values[j + 1] - values[j]) / (energies[j + 1] - energies[j]);
    double y = slope * (x - energies[j]) + values[j];
    // NaN arises from infinite values. With values[j] = values[j+1] = inf the slope is NaN, both
    // ends fail, and the equal values give y = inf.
    if (std::isnan(y)) {  // numpy tries the other end of the interval
        y = slope * (x - energies[j + 1]) + values[j + 1];
        if (std::isnan(y) && values[j] == values[j + 1]) y = values[j];
    }
    return y;
}

std::optional<std::string> spliceScan(const std::string& name, const MeasuredScan& scan, const ChantlerF2& f2,
                                      std::size_t count, TableSplice& splice, std::vector<std::string>& joins) {
    const double gridFirst = gridEnergy(0), gridLast = gridEnergy(count - 1);
    // Only the first and last points are checked, so the scan is taken as ascending. The refusal
    // names the scan's line of the point outside.
    for (std::size_t index : {std::size_t{0}, scan.energies.size() - 1}) {
        const double energy = scan.energies[index];
        if (!(gridFirst <= energy && energy <= gridLast))
            return name + ":" + std::to_string(scan.lines[index]) + ": energy " + shortNumber(energy) +
                   " eV lies outside the table's " + shortNumber(gridFirst) + " to " + shortNumber(gridLast) + " eV";
    }
    const double low = scan.energies.front(), high = scan.energies.back();
    const std::size_t first = gridIndexAtOrAbove(low);
    // Both ends lie inside the grid here. This refuses a scan narrower than a grid step that falls
    // between two grid points.
    if (first >= count || gridEnergy(first) > high)
        return name + ": the scan (" + shortNumber(low) + " to " + shortNumber(high) +
               " eV) holds no point of the 0.5 eV grid";
    splice.first = first;
    splice.values.clear();
    // Grid energies rise with i, so the shared guess lets interpolate only move forward.
    std::size_t guess = 0;
    for (std::size_t i = first; i < count && gridEnergy(i) <= high; ++i)
        splice.values.push_back(interpolate(scan.energies, scan.values, gridEnergy(i), guess));
    // The loop runs at least once, because gridEnergy(first) <= high, so `last` is the final
    // spliced index.
    const std::size_t last = first + splice.values.size() - 1;
    joins.clear();
    // Each join compares the table's value at the grid point just outside the splice with the
    // scan's value at the spliced point next to it. An end where the splice reaches the table's
    // end has no join line.
    if (first > 0)
        joins.push_back(joinLine("low", gridEnergy(first - 1), f2.at(gridEnergy(first - 1)), gridEnergy(first),
                                 splice.values.front()));
    if (last + 1 < count)
        joins.push_back(joinLine("high", gridEnergy(last + 1), f2.at(gridEnergy(last + 1)), gridEnergy(last),
                                 splice.values.back()));
    return std::nullopt;
}

namespace {

// The table's length and the scan spliced into it, after the element's edge
// and the table's end are known: the steps that every front end shares.
// `readMeasured` reads the scan that request.measured names.
template <typename ReadScan>
std::optional<std::string> spliceRequested(const PrepareRequest& request, const ElementTable& element,
                                           const AbsorptionEdge& edge, const ChantlerF2& f2, std::size_t& count,
                                           TableSplice& splice, PrepareResult& result, ReadScan&& readMeasured) {
    TableEnd end;
    if (auto refusal = findTableEnd(element, edge, request.times, end)) return refusal;
    // This assignment replaces any earlier warnings, so it has to come before the scan's warnings
    // are appended.
    result.warnings = end.warnings;
    count = gridCount(end.lastEnergy);
    // The scan is read and fitted before the table is written, so a bad scan
    // is refused at once.
    if (!request.measured) return std::nullopt;
    MeasuredScan scan;
    // The reader is loadScan from a file or readScan from bytes, depending on the caller.
    if (auto refusal = readMeasured(scan)) return refusal;
    // Normalising first means the spliced values are already scaled to f''.
    if (auto refusal = fitMeasuredScan(request, element, edge, f2, scan, result)) return refusal;
    std::vector<std::string> joins;
    if (auto refusal = spliceScan(*request.measured, scan, f2, count, splice, joins)) return refusal;
    result.notes.insert(result.notes.end(), joins.begin(), joins.end());
    return std::nullopt;
}

std::string defaultOutput(const ElementTable& element, const AbsorptionEdge& edge) {
    return lowerCase(element.symbol) + "-" + lowerCase(edge.name) + "-edge.dat";
}

}  // namespace

std::optional<std::string> prepareTable(const std::string& dataPath, const PrepareRequest& request,
                                        PrepareResult& result) {
    // The result is reset so that a reused PrepareResult carries no earlier lines.
    result = PrepareResult{};
    ElementIndex index;
    if (auto refusal = loadElementIndex(dataPath, index)) return refusal->line;
    int z = 0;
    if (auto refusal = findElement(index, request.element, z)) return refusal;
    ElementTable element;
    // The index's sections are ordered so that findElement's z selects section z - 1.
    if (auto refusal = loadElementTable(dataPath, index.sections[static_cast<std::size_t>(z - 1)], element))
        return refusal->line;
    AbsorptionEdge edge;
    if (auto refusal = findEdge(element, request.edge, edge)) return refusal;
    TableEnd end;
    // This early call, made without --to, refuses an edge that lies below the grid before the
    // output path is checked. The table's real end is found later with request.times.
    if (auto refusal = findTableEnd(element, edge, std::nullopt, end)) return refusal;  // an edge below the grid
    const std::string output = request.output ? *request.output : defaultOutput(element, edge);
    // The check comes before any table is built. With --force, writeTableFile is also told that it
    // may overwrite.
    if (pathExists(output) && !request.force) return output + " exists; --force overwrites it";

    const ChantlerF2 f2(element);
    std::size_t count = 0;
    TableSplice splice;
    const auto loadMeasured = [&](MeasuredScan& scan) { return loadScan(*request.measured, scan); };
    if (auto refusal = spliceRequested(request, element, edge, f2, count, splice, result, loadMeasured))
        return refusal;
    if (auto refusal = writeTableFile(output, f2, count, request.force, splice)) return refusal;
    const std::vector<std::string> prepared = preparedLines(output, count, element, edge);
    result.notes.insert(result.notes.end(), prepared.begin(), prepared.end());
    return std::nullopt;
}

std::optional<std::string> prepareTableText(const ElementTable& element, const PrepareRequest& request,
                                            std::string_view scanBytes, std::string& table, PrepareResult& result) {
    result = PrepareResult{};
    table.clear();
    AbsorptionEdge edge;
    if (auto refusal = findEdge(element, request.edge, edge)) return refusal;
    TableEnd end;
    if (auto refusal = findTableEnd(element, edge, std::nullopt, end)) return refusal;  // an edge below the grid
    const ChantlerF2 f2(element);
    std::size_t count = 0;
    TableSplice splice;
    const auto readMeasured = [&](MeasuredScan& scan) { return readScan(scanBytes, *request.measured, scan); };
    if (auto refusal = spliceRequested(request, element, edge, f2, count, splice, result, readMeasured))
        return refusal;
    // writeTableText hands the table over in blocks, and each block is appended to `table`.
    writeTableText(f2, count, splice, [&](std::string_view block) { table.append(block); });
    const std::vector<std::string> prepared =
        preparedLines(request.output ? *request.output : defaultOutput(element, edge), count, element, edge);
    result.notes.insert(result.notes.end(), prepared.begin(), prepared.end());
    return std::nullopt;
}

}  // namespace edge
