// Writes Chantler's f'' table of one element as the preparation does, from
// the element data file, with the lines it prints: the tabulated path of
// the coming kkfprime-prepare, for timing it against the script.
//   edge_prepare_driver DATA ELEMENT EDGE OUTPUT [N]   (N: --to N)
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "edge/chantler_table.h"

namespace {

int refuse(const std::string& line) {
    std::fprintf(stderr, "kkfprime-prepare: %s\n", line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: edge_prepare_driver DATA ELEMENT EDGE OUTPUT [N]\n");
        return 2;
    }
    const std::string data = argv[1];
    edge::ElementIndex index;
    if (auto refusal = edge::loadElementIndex(data, index)) return refuse(refusal->line);
    int z = 0;
    if (auto refusal = edge::findElement(index, argv[2], z)) return refuse(*refusal);
    edge::ElementTable element;
    if (auto refusal = edge::loadElementTable(data, index.sections[z - 1], element)) return refuse(refusal->line);
    edge::AbsorptionEdge edge;
    if (auto refusal = edge::findEdge(element, argv[3], edge)) return refuse(*refusal);
    std::optional<double> times;
    if (argc == 6) times = std::strtod(argv[5], nullptr);
    edge::TableEnd end;
    if (auto refusal = edge::findTableEnd(element, edge, times, end)) return refuse(*refusal);
    const std::size_t count = edge::gridCount(end.lastEnergy);
    if (auto refusal = edge::writeTableFile(argv[4], edge::ChantlerF2(element), count, true)) return refuse(*refusal);
    for (const std::string& line : end.warnings) std::fprintf(stderr, "%s\n", line.c_str());
    for (const std::string& line : edge::preparedLines(argv[4], count, element, edge)) std::printf("%s\n", line.c_str());
    return 0;
}
