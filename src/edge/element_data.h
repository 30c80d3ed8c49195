// Chantler's f'' tables and the absorption-edge energies of the elements,
// read from the element data file (data/chantler.dat).
//
// The file has an index near its top that gives each element's section as
// a byte range, so a caller that cannot hold the whole file (the browser)
// reads the index and then one element's section. Nothing here touches a
// file except the load functions; the rest reads text it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace edge {

// A refusal: one line "name:line: what is wrong" for the user.
struct Refusal {
    std::string line;
};

struct AbsorptionEdge {
    std::string name;  // K, L1, ..., in the file's order
    double energy;     // eV
};

struct ElementTable {
    int z = 0;
    std::string symbol;
    std::vector<AbsorptionEdge> edges;
    std::vector<double> energies;  // eV, never falling
    std::vector<double> f2;        // electrons, at least 0
};

struct SectionPlace {
    int z = 0;
    std::string symbol;
    std::uint64_t offset = 0;  // bytes from the file's start
    std::uint64_t length = 0;  // bytes
    std::uint64_t line = 0;    // the section's first line in the file
};

struct ElementIndex {
    std::vector<std::string> symbols;   // every element symbol known, Z = 1 up
    std::vector<SectionPlace> sections; // the tabulated elements, Z = 1 up
    std::uint64_t headerLength = 0;     // bytes up to the first section
};

struct ElementData {
    ElementIndex index;
    std::vector<ElementTable> elements;  // elements[z - 1]
};

// One number of the file: an integer below 2^53 with an optional point and
// exponent whose power of ten is at most 22 places (converted by one
// rounded operation), or hexadecimal text 0x1.hhh...p+e. Both give the
// same double on every platform. Returns false for anything else.
bool readDataNumber(std::string_view text, double& value) noexcept;

// The header and index at the start of `text` (which may go on past them).
// `name` names the file in refusals.
std::optional<Refusal> readElementIndex(std::string_view text, std::string_view name, ElementIndex& index);

// One element's section: exactly the bytes that `place` gives.
std::optional<Refusal> readElementSection(std::string_view section, std::string_view name,
                                          const SectionPlace& place, ElementTable& table);

// The whole file's text: the index and every section it names.
std::optional<Refusal> readElementData(std::string_view text, std::string_view name, ElementData& data);

// Reads the file at `path` and all that it holds.
std::optional<Refusal> loadElementData(const std::string& path, ElementData& data);

// Reads only the header and index of the file at `path`, and then only the
// bytes of one element's section: what preparing one element's table needs.
std::optional<Refusal> loadElementIndex(const std::string& path, ElementIndex& index);
std::optional<Refusal> loadElementTable(const std::string& path, const SectionPlace& place, ElementTable& table);

}  // namespace edge
