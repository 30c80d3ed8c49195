// A measured absorption scan, in either of its two layouts: rows of energy
// and value (with '#' comments, commas and blank lines), or a title line,
// the number of points and then the rows. The lines are those that Python's
// splitlines() gives of the file decoded as UTF-8 (invalid bytes replaced),
// so every refusal and warning names the line that kkfprime-prepare's users
// know from the script.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace edge {

struct MeasuredScan {
    std::vector<double> energies;    // eV, rising
    std::vector<double> values;      // as measured, finite
    std::vector<std::size_t> lines;  // the line of each row, from 1
    std::vector<std::string> warnings;
};

// Reads the bytes of a scan file; `name` names it in the refusal (one line,
// "name:line: what" or "name: what", without the program's prefix) and in
// the warnings.
std::optional<std::string> readScan(std::string_view bytes, const std::string& name, MeasuredScan& scan);

// Reads the scan file at `path`.
std::optional<std::string> loadScan(const std::string& path, MeasuredScan& scan);

// The bytes as Python decodes them with errors="replace": every maximal
// invalid piece of UTF-8 becomes U+FFFD.
std::string validUtf8(std::string_view bytes);

}  // namespace edge
