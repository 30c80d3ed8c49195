// Fuzz harness for the measured scan's reader and what follows it: any
// bytes are read as a scan file; a scan that is read is normalised against
// a small made-up element with the edge at its middle energy and spliced
// into a table to 2000 eV. Each step either succeeds or is refused in one
// line that names the file ("fuzz.dat: " or "fuzz.dat:N: "); a scan that is
// read rises in energy and holds finite values; no crash, no hang.
//
// Build and run: make fuzz (fuzz/run), or from the top folder
//   clang++ -std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/fuzz_scan_reader.cpp src/edge/*.cpp src/textio/*.cpp ... (see fuzz/CMakeLists.txt)
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "edge/normalise.h"
#include "edge/prepare.h"
#include "edge/scan.h"

namespace {

void checkRefusal(const std::optional<std::string>& refusal) {
    if (!refusal) return;
    const std::string_view line = *refusal;
    constexpr std::string_view NAME = "fuzz.dat:";
    if (line.substr(0, NAME.size()) != NAME || line.find_first_of("\n\r") != std::string_view::npos) std::abort();
    std::size_t i = NAME.size();
    if (line.substr(i, 1) == " ") return;
    const std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits || line[digits] == '0' || line.substr(i, 2) != ": " || line.size() == i + 2) std::abort();
}

void checkScan(const edge::MeasuredScan& scan) {
    if (scan.energies.size() < 2 || scan.values.size() != scan.energies.size() ||
        scan.lines.size() != scan.energies.size())
        std::abort();
    for (std::size_t i = 0; i < scan.energies.size(); ++i) {
        if (!std::isfinite(scan.energies[i]) || !std::isfinite(scan.values[i])) std::abort();
        if (i > 0 && (!(scan.energies[i] > scan.energies[i - 1]) || scan.lines[i] <= scan.lines[i - 1])) std::abort();
    }
}

const edge::ChantlerF2& madeUpElement() {
    static const edge::ChantlerF2 f2 = [] {
        edge::ElementTable table;
        table.z = 1;
        table.symbol = "H";
        table.energies = {1.01, 100.0, 1000.0, 1000.0, 100000.0};
        table.f2 = {0.5, 1.0, 1.0, 3.0, 0.01};
        return edge::ChantlerF2(table);
    }();
    return f2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    edge::MeasuredScan scan;
    const auto refusal = edge::readScan(bytes, "fuzz.dat", scan);
    checkRefusal(refusal);
    if (refusal) return 0;
    checkScan(scan);

    edge::NormalisationRequest request;
    request.edge = scan.energies[scan.energies.size() / 2];
    request.edgeText = "the edge";
    edge::Normalisation normalisation;
    checkRefusal(edge::normaliseScan("fuzz.dat", madeUpElement(), request, scan, normalisation));

    edge::TableSplice splice;
    std::vector<std::string> joins;
    const std::size_t count = edge::gridCount(2000.0);
    checkRefusal(edge::spliceScan("fuzz.dat", scan, madeUpElement(), count, splice, joins));
    if (splice.first + splice.values.size() > count) std::abort();
    return 0;
}
