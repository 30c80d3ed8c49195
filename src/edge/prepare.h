// The whole preparation of an input table, as kkfprime-prepare does it:
// the element and edge, the table's end, a measured scan read, normalised
// and spliced in, the table written through a temporary file, and the
// lines the user is given. No console here: the front end prints.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edge/chantler_table.h"
#include "edge/normalise.h"
#include "edge/scan.h"

namespace edge {

// What the command line asks for.
struct PrepareRequest {
    std::string element;
    std::string edge;
    std::optional<std::string> output;  // default: element-edge-edge.dat
    bool force = false;
    std::optional<double> times;  // --to N
    std::optional<std::string> measured;
    bool normalise = false;
    std::optional<double> edgeEnergy;  // --edge E
    WindowChoice pre, post;
};

struct PrepareResult {
    std::vector<std::string> warnings;  // for standard error
    std::vector<std::string> notes;     // for standard output
};

// Prepares the table from the element data file at `dataPath`. A refusal
// is one line without the program's prefix; nothing has then been written.
std::optional<std::string> prepareTable(const std::string& dataPath, const PrepareRequest& request,
                                        PrepareResult& result);

// The same preparation from one element's table already read, into `table`
// (the text the file would hold) instead of a file: for front ends without
// files. `scanBytes` are the bytes of the scan that request.measured names.
std::optional<std::string> prepareTableText(const ElementTable& element, const PrepareRequest& request,
                                            std::string_view scanBytes, std::string& table, PrepareResult& result);

// Puts the scan in place of the table over its energy range: the scan
// linearly interpolated onto the grid points inside it (as numpy's interp
// does), and the lines that tell how the scan joins the table at each end.
std::optional<std::string> spliceScan(const std::string& name, const MeasuredScan& scan, const ChantlerF2& f2,
                                      std::size_t count, TableSplice& splice, std::vector<std::string>& joins);

// numpy's interp of (energies, values) at x, for x inside the energies.
double interpolate(const std::vector<double>& energies, const std::vector<double>& values, double x,
                   std::size_t& guess);

}  // namespace edge
