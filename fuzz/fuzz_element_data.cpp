// Fuzz harness for the element data reader (data/chantler.dat): any bytes
// are read as the whole file, and their start as one section of the index's
// first element. Each read either succeeds or is refused in one line that
// names the file and a line number; no crash, no hang.
//
// Build and run from the top folder:
//   clang++ -std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/fuzz_element_data.cpp src/edge/element_data.cpp -o fuzz_element_data && \
//     ./fuzz_element_data -max_total_time=60 fuzz/corpus/fuzz_element_data
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "edge/element_data.h"

namespace {

// "fuzz.dat:N: text" on one line, N a line number from 1 on.
void checkRefusal(const std::optional<edge::Refusal>& refusal) {
    if (!refusal) return;
    const std::string_view line = refusal->line;
    constexpr std::string_view NAME = "fuzz.dat:";
    if (line.substr(0, NAME.size()) != NAME || line.find('\n') != std::string_view::npos) std::abort();
    std::size_t i = NAME.size();
    const std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits || line[digits] == '0' || line.substr(i, 2) != ": " || line.size() == i + 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    edge::ElementData whole;
    checkRefusal(edge::readElementData(text, "fuzz.dat", whole));

    edge::SectionPlace place;
    place.z = 1;
    place.symbol = "H";
    place.line = 7;
    edge::ElementTable table;
    checkRefusal(edge::readElementSection(text, "fuzz.dat", place, table));

    double value = 0.0;
    (void)edge::readDataNumber(text.substr(0, 40), value);
    return 0;
}
