/*
 * Resolves a user's element and edge names, decides where the f'' table ends, interpolates
 * Chantler's f'' in log-log space and writes the table to disk. findElement, findEdge and
 * findTableEnd run in turn to pick the element, its edge and the last energy, and gridCount turns
 * that energy into a row count. ChantlerF2 keeps the logarithms of the tabulated energies and f''
 * values. Its batch lookup carries an interval guess from one energy to the next, so rising
 * energies find their interval in a step or two. writeTableFile streams writeTableText's blocks
 * into a temporary file, then links or renames it onto the output, and removes the temporary on
 * any refusal.
 */
#include "edge/chantler_table.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>

#include "edge/elementary.h"
#include "edge/float_text.h"
#include "textio/platform.h"

namespace edge {

namespace {

// Python's str.title() for the ASCII letters of an element symbol: a letter
// after a letter is small, any other letter a capital.
std::string titled(std::string_view name) {
    std::string result(name);
    bool afterLetter = false;
    for (char& c : result) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        // Example: "FE" keeps F (no letter before it) and lowers E to give "Fe"; "fE" raises f and
        // lowers E, also giving "Fe".
        if (upper && afterLetter) c = static_cast<char>(c - 'A' + 'a');
        if (lower && !afterLetter) c = static_cast<char>(c - 'a' + 'A');
        afterLetter = upper || lower;
    }
    return result;
}

std::string upperCase(std::string_view name) {
    std::string result(name);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

const AbsorptionEdge* edgeNamed(const ElementTable& element, std::string_view name) {
    for (const AbsorptionEdge& edge : element.edges)
        if (edge.name == name) return &edge;
    return nullptr;
}

std::string missingKShellWarning(const std::string& symbol, double lastEnergy, double fourKEdges) {
    return "warning: the table ends at " + shortNumber(lastEnergy) + " eV, below 4 times the " + symbol +
           " K edge (" + shortNumber(fourKEdges) +
           " eV): the K shell's contribution is missing from f'. Measured at L3 edges (Gd, Pt), a table to "
           "4 times the edge puts f' off by up to 2.7-2.8 e (+2.3 to +2.7 e on average), one to 10 times by "
           "up to 1.7-1.8 e, against 1.1-1.2 e with the default table; see --help";
}

}  // namespace

std::optional<std::string> findElement(const ElementIndex& index, std::string_view name, int& z) {
    const std::string symbol = titled(name);
    // The symbol's position plus one is Z, so the index must list symbols in order from hydrogen.
    const auto found = std::find(index.symbols.begin(), index.symbols.end(), symbol);
    if (found == index.symbols.end()) return "unknown element '" + std::string(name) + "'";
    z = static_cast<int>(found - index.symbols.begin()) + 1;
    // z is already set when this refusal is returned, so the caller still learns the Z that was
    // found.
    if (z > CHANTLER_LAST_Z || z > static_cast<int>(index.sections.size()))
        return symbol + " (Z = " + std::to_string(z) + "): Chantler's tabulation covers Z = 1 to " +
               std::to_string(CHANTLER_LAST_Z);
    return std::nullopt;
}

std::optional<std::string> findEdge(const ElementTable& element, std::string_view name, AbsorptionEdge& edge) {
    // Both sides are upper-cased, so "l3" matches "L3"; the first matching edge wins.
    const std::string wanted = upperCase(name);
    std::string names;
    for (const AbsorptionEdge& candidate : element.edges) {
        if (upperCase(candidate.name) == wanted) {
            edge = candidate;
            return std::nullopt;
        }
        // Names are gathered only for edges that fail to match, so on a refusal every edge of the
        // element is listed in table order.
        names += (names.empty() ? "" : ", ") + candidate.name;
    }
    return element.symbol + " has no " + std::string(name) + " edge; its edges are " + names;
}

std::optional<std::string> findTableEnd(const ElementTable& element, const AbsorptionEdge& edge,
                                        std::optional<double> times, TableEnd& end) {
    const std::string edgeText = element.symbol + " " + edge.name + " edge (" + shortNumber(edge.energy) + " eV)";
    // Checked before `end` is reset, so a refused call leaves `end` untouched.
    if (edge.energy <= GRID_START)
        return "the " + edgeText + " lies below kkfprime's grid, which starts at " + shortNumber(GRID_START) + " eV";
    // Clears warnings from any earlier use; with no --to, lastEnergy stays at 500000.5 eV.
    end = TableEnd{};
    if (!times) return std::nullopt;
    const double wanted = *times * edge.energy;
    // The table must reach beyond one grid step above the edge. Example: a 1000 eV edge with --to
    // 1.0005 gives 1000.5 eV, which is refused.
    if (wanted <= edge.energy + GRID_STEP)
        return "--to " + shortNumber(*times) + " ends the table at " + shortNumber(wanted) + " eV, not above the " +
               edgeText;
    if (wanted > LONGEST_LAST_ENERGY)
        end.warnings.push_back("note: " + shortNumber(*times) +
                               " times the edge lies beyond kkfprime's longest table; the table ends at " +
                               shortNumber(LONGEST_LAST_ENERGY) + " eV");
    end.lastEnergy = std::min(wanted, LONGEST_LAST_ENERGY);
    const AbsorptionEdge* kEdge = edgeNamed(element, "K");
    // The warning applies only to elements whose table has a K edge. Example: an end at 21000 eV
    // with a 50000 eV K edge is below 200000 eV and warns.
    if (kEdge != nullptr && end.lastEnergy < 4 * kEdge->energy)
        end.warnings.push_back(missingKShellWarning(element.symbol, end.lastEnergy, 4 * kEdge->energy));
    return std::nullopt;
}

std::size_t gridCount(double lastEnergy) {
    // The last energy lies between the grid's start and 500000.5 eV, so the
    // floor is a small whole number.
    const double steps = std::floor((lastEnergy - GRID_START) / GRID_STEP + 1e-9);
    // Written as a negation so that NaN also yields 0, as do ends below 10 eV and counts beyond
    // MAX_ENTRIES.
    if (!(steps >= 0.0 && steps < static_cast<double>(MAX_ENTRIES))) return 0;
    return static_cast<std::size_t>(steps) + 1;
}

ChantlerF2::ChantlerF2(const ElementTable& element, LogAndExp functions)
    : functions_(functions), logEnergies_(element.energies.size()), logF2_(element.f2.size()) {
    for (std::size_t i = 0; i < element.energies.size(); ++i) {
        logEnergies_[i] = functions_.log(element.energies[i]);
        const double f2 = element.f2[i];
        // Zeros and magnitudes below 1e-99 are raised to the floor, so every logarithm is finite.
        logF2_[i] = functions_.log(std::fabs(f2) < F2_FLOOR ? F2_FLOOR : f2);
    }
}

// The last j with logEnergies_[j] <= x (the table may repeat an energy at
// an edge: the last of the repeated points counts), for x inside the table.
std::size_t ChantlerF2::intervalOf(double x, std::size_t guess) const {
    const std::size_t last = logEnergies_.size() - 1;
    // First tries the guessed interval and the one after it, since rising energies mostly stay put
    // or move by one.
    for (std::size_t j = guess; j < last && j <= guess + 1; ++j)
        if (logEnergies_[j] <= x && x < logEnergies_[j + 1]) return j;
    // upper_bound finds the first energy above x; one before it is the last at or below x. At a
    // repeated energy (1000, 1000) this picks the second point, the value above the edge.
    const auto above = std::upper_bound(logEnergies_.begin(), logEnergies_.end(), x);
    return static_cast<std::size_t>(above - logEnergies_.begin()) - 1;
}

// The straight line between the neighbouring points, in the order of
// operations of numpy's interp: slope * (x - x_j) + y_j.
double ChantlerF2::atLog(double x, std::size_t& guess) const {
    const std::size_t last = logEnergies_.size() - 1;
    // The negated test also sends NaN to the first value. Together with the check below, it keeps
    // intervalOf within the table.
    if (!(x >= logEnergies_.front())) return logF2_.front();
    if (x > logEnergies_[last]) return logF2_[last];
    const std::size_t j = intervalOf(x, guess);
    guess = j;
    // j == last happens only when x equals the last energy, so j + 1 is never read past the end.
    if (j == last || logEnergies_[j] == x) return logF2_[j];
    const double slope = (logF2_[j + 1] - logF2_[j]) / (logEnergies_[j + 1] - logEnergies_[j]);
    return slope * (x - logEnergies_[j]) + logF2_[j];
}

double ChantlerF2::at(double energy) const {
    // A single energy starts its search at the first interval.
    std::size_t guess = 0;
    return functions_.exp(atLog(functions_.log(energy), guess));
}

void ChantlerF2::at(std::span<const double> energies, std::span<double> values) const {
    // One guess is shared across the span, so sorted energies walk the table nearly linearly.
    std::size_t guess = 0;
    for (std::size_t i = 0; i < energies.size(); ++i)
        values[i] = functions_.exp(atLog(functions_.log(energies[i]), guess));
}

// The number text of float_text is exact and rounds as printf does in the
// C locale, the same on every platform.
int tableRowText(double energy, double f2, char* text) {
    // Example: 10 eV with f'' 0.5 gives "10.0 5.000000e-01\n".
    const std::string row = fixedPrecisionText(energy, 1) + " " + scientificText(f2, 6) + "\n";
    // Text longer than ROW_TEXT_SIZE is cut, so the caller's buffer is never overrun.
    const std::size_t length = std::min(row.size(), static_cast<std::size_t>(ROW_TEXT_SIZE));
    std::copy_n(row.data(), length, text);
    return static_cast<int>(length);
}

std::string shortNumber(double value) { return generalPrecisionText(value, 6); }

double relativisticTerm(int z) {
    // Computes (Z / 82.5)^2.37 as exp(2.37 ln(Z / 82.5)) with the portable functions, so the
    // printed value matches on every platform; Z = 82.5 would give exactly 1.
    return portableExp(2.37 * portableLog(static_cast<double>(z) / 82.5));
}

std::vector<std::string> preparedLines(const std::string& output, std::size_t count, const ElementTable& element,
                                       const AbsorptionEdge& edge) {
    const auto fixed = fixedPrecisionText;
    return {output + ": " + std::to_string(count) + " entries, " + fixed(gridEnergy(0), 1) + " to " +
                fixed(gridEnergy(count - 1), 1) + " eV, " + element.symbol + " " + edge.name + " edge at " +
                shortNumber(edge.energy) + " eV",
            "relativistic term of " + element.symbol + " (Z = " + std::to_string(element.z) + "): about " +
                fixed(relativisticTerm(element.z), 2) +
                " e; tabulated f' includes it, kkfprime's f' does not (subtract it from kkfprime's f' to compare)"};
}

namespace {

using textio::platform::Failure;

// A new file of a name no other file has, in `folder`: its handle, or failed(reason).
int createTemporary(const std::filesystem::path& folder, std::filesystem::path& temporary) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    // Starts as an EXISTS failure so the loop runs. It retries a fresh name, up to 100 times, only
    // while the name is taken; any other failure ends it at once.
    int handle = textio::platform::failed(Failure::EXISTS);
    for (int attempt = 0; attempt < 100 && handle == textio::platform::failed(Failure::EXISTS); ++attempt) {
        std::string name = ".kkfprime-prepare-";
        // sizeof counts the terminating NUL, so the minus one limits the draw to the 37 visible
        // characters.
        for (int i = 0; i < 8; ++i) name += LETTERS[random() % (sizeof LETTERS - 1)];
        temporary = folder / name;
        handle = textio::platform::openFile(temporary.string().c_str(), textio::platform::Access::WRITE, true);
    }
    return handle;
}

// The system's words for a failure, as the C library on Linux gives them.
std::string reasonOf(long result) {
    // Gives the same wording on every platform; OTHER and any unlisted kind fall through to the
    // I/O error text.
    switch (textio::platform::failureOf(result)) {
        case Failure::NOT_FOUND: return "No such file or directory";
        case Failure::ACCESS_DENIED: return "Permission denied";
        case Failure::EXISTS: return "File exists";
        case Failure::INVALID_NAME: return "Invalid argument";
        case Failure::TOO_MANY_OPEN_FILES: return "Too many open files";
        case Failure::NO_SPACE: return "No space left on device";
        case Failure::OTHER: break;
    }
    return "Input/output error";
}

// Puts the finished temporary file in place of the output.
std::optional<std::string> moveInPlace(const std::filesystem::path& temporary, const std::string& path,
                                       bool overwrite) {
    std::error_code error;
    if (!overwrite) {
        // A hard link refuses an output that appeared meanwhile.
        std::filesystem::create_hard_link(temporary, path, error);
        if (!error) {
            std::filesystem::remove(temporary, error);
            return std::nullopt;
        }
        if (error == std::errc::file_exists) return path + " exists; --force overwrites it";
        // Catches an existing output even when the link failure carries a different error code.
        if (std::filesystem::exists(path)) return path + " exists; --force overwrites it";
        error.clear();  // a file system without hard links
    }
    std::filesystem::rename(temporary, path, error);
    if (error) return path + ": " + error.message();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> writeTableFile(const std::string& path, const ChantlerF2& f2, std::size_t count,
                                          bool overwrite, const TableSplice& splice) {
    // Made absolute so parent_path names the real folder even for a bare file name, which keeps
    // the temporary file in the output's folder.
    const std::filesystem::path output = std::filesystem::absolute(path);
    std::filesystem::path temporary;
    const int handle = createTemporary(output.parent_path(), temporary);
    if (handle < 0) return path + ": " + reasonOf(handle);
    int written = 0;
    writeTableText(f2, count, splice, [&](std::string_view text) {
        // Each piece is written only while every earlier writeAll returned 0; the first nonzero
        // result is kept and later pieces are skipped.
        if (written == 0) written = textio::platform::writeAll(handle, text.data(), static_cast<int>(text.size()));
    });
    // The handle is closed before the file is moved or removed.
    textio::platform::closeHandle(handle);
    std::optional<std::string> refusal;
    if (written < 0)
        refusal = path + ": " + reasonOf(written);
    else
        refusal = moveInPlace(temporary, path, overwrite);
    std::error_code ignored;
    // The outcome of removal is ignored so that the first refusal is the one reported.
    if (refusal) std::filesystem::remove(temporary, ignored);
    return refusal;
}

}  // namespace edge
