// kkfprime-prepare: writes kkfprime's input table, Chantler's f'' of one
// element on the 0.5 eV grid, optionally with a measured scan spliced in.
// A thin front end: it reads the command line as the Python script's
// argparse did (the same messages, exit status 2 for a usage error), finds
// the element data file and hands the rest to edge::prepareTable.
//
// The element data file (chantler.dat) is the one KKFPRIME_DATA names, or
// the one next to the program, or ../share/kkfprime/chantler.dat from the
// program's folder (the installed layout).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "edge/prepare.h"
#include "edge/python_numbers.h"
#include "tools/console.h"
#include "tools/data_file.h"
#include "tools/system.h"

#ifndef KKF_VERSION
// Used when the build does not define KKF_VERSION; --version then prints this text.
#define KKF_VERSION "(unbuilt source: the build sets the version)"
#endif

namespace {

// argparse's usage and help, as it lays them out for 80 columns.
constexpr const char* USAGE = R"HELP(usage: kkfprime-prepare [-h] [-o FILE] [--force] [--to N] [--measured SCAN]
                        [--normalise] [--edge E]
                        [--pre-edge EV | --pre-edge-window LOW:HIGH]
                        [--post-edge EV | --post-edge-window LOW:HIGH]
                        [--version]
                        element edge
)HELP";
// Printed right after USAGE for --help; its leading line break puts a blank line between the usage
// and the description.
constexpr const char* HELP_BODY = R"HELP(
Writes an input table for kkfprime: Chantler's f'' of ELEMENT on the 0.5 eV grid from 10 eV to 500000.5 eV (the longest table kkfprime takes), with a measured scan spliced in if one is given.

positional arguments:
  element               element symbol, for example Fe or Gd
  edge                  absorption edge, for example K or L3

options:
  -h, --help            show this help message and exit
  -o FILE, --output FILE
                        the table to write (default: element-edge-edge.dat,
                        for example fe-k-edge.dat)
  --force               overwrite an existing output file
  --to N                end the table at N times the edge energy instead of
                        500000.5 eV
  --measured SCAN       splice in a measured scan over its energy range: rows
                        of energy (eV) and value, or a title line, the number
                        of points and the rows
  --normalise, --normalize
                        the scan is raw fluorescence or absorption: fit a
                        scale and an offset to Chantler's f'' in a pre-edge
                        and a post-edge window first
  --edge E              edge energy in eV that places the fit windows
                        (default: the tabulated edge)
  --pre-edge EV         width of the pre-edge window, which ends 10 eV below
                        the edge (default: from the scan's first point)
  --pre-edge-window LOW:HIGH
                        the pre-edge window in eV, for example 12620:12640; it
                        must end at least 5 eV below the edge
  --post-edge EV        width of the post-edge window, which starts 15 eV
                        above the white line (default: up to the scan's last
                        point)
  --post-edge-window LOW:HIGH
                        the post-edge window in eV, for example 12680:12710;
                        it must start at least 5 eV above the white line
  --version             show program's version number and exit

accuracy, measured: Chantler's f'' from 10 eV up to the table's end, run
through kkfprime over the edge +-150 eV and held against Chantler's f';
each cell is max |df'| / mean df' in electrons.

  edge              4x the edge    10x the edge   4x the K edge   500 keV (default)
  Fe K  (7112 eV)   0.45 / +0.21   0.36 / +0.12   = 4x the edge   0.34 / +0.10
  Se K  (12658 eV)  0.42 / +0.26   0.33 / +0.17   = 4x the edge   0.32 / +0.16
  Br K  (13474 eV)  0.41 / +0.27   0.32 / +0.18   = 4x the edge   0.31 / +0.17
  Gd L3 (7243 eV)   2.68 / +2.33   1.71 / +1.35   1.15 / +0.79    1.06 / +0.70
  Pt L3 (11564 eV)  2.80 / +2.65   1.83 / +1.68   1.30 / +1.16    1.24 / +1.09

A table that stops below 4 times the element's K edge misses the K shell's
whole contribution: at an L3 edge, 4 times the edge costs 2 to 3 electrons.
What remains at 500 keV is mostly the relativistic term of tabulated f',
about (Z/82.5)^2.37 electrons, which a Kramers-Kronig transform of f'' does
not give, and the 0.5 eV trapezoid sum at the sharp edge.
See kkfprime(1), ACCURACY AND LIMITS.
)HELP";

// How an option is taken: FLAG sets a boolean, VALUE consumes one string, and HELP and VERSION
// print and end the run.
enum class Kind { FLAG, VALUE, HELP, VERSION };
// One Id per option, shared by all its spellings, so --normalise and --normalize count as the same
// option in the duplicate and group checks.
enum class Id { HELP, OUTPUT, FORCE, TO, MEASURED, NORMALISE, EDGE, PRE_EDGE, PRE_EDGE_WINDOW, POST_EDGE,
                POST_EDGE_WINDOW, VERSION };

struct OptionRule {
    std::vector<std::string> strings;  // in argparse's order: the short one first
    Kind kind;
    Id id;
    int group;  // mutually exclusive group, or 0
};

// Built once, on the first call. Abbreviation matching walks the table in this order, which also
// sets the order of names in an ambiguity message. Groups 1 and 2 make --pre-edge exclude
// --pre-edge-window and --post-edge exclude --post-edge-window.
const std::vector<OptionRule>& optionRules() {
    static const std::vector<OptionRule> rules = {
        {{"-h", "--help"}, Kind::HELP, Id::HELP, 0},
        {{"-o", "--output"}, Kind::VALUE, Id::OUTPUT, 0},
        {{"--force"}, Kind::FLAG, Id::FORCE, 0},
        {{"--to"}, Kind::VALUE, Id::TO, 0},
        {{"--measured"}, Kind::VALUE, Id::MEASURED, 0},
        {{"--normalise", "--normalize"}, Kind::FLAG, Id::NORMALISE, 0},
        {{"--edge"}, Kind::VALUE, Id::EDGE, 0},
        {{"--pre-edge"}, Kind::VALUE, Id::PRE_EDGE, 1},
        {{"--pre-edge-window"}, Kind::VALUE, Id::PRE_EDGE_WINDOW, 1},
        {{"--post-edge"}, Kind::VALUE, Id::POST_EDGE, 2},
        {{"--post-edge-window"}, Kind::VALUE, Id::POST_EDGE_WINDOW, 2},
        {{"--version"}, Kind::VERSION, Id::VERSION, 0},
    };
    return rules;
}

// Joins the spellings with slashes, e.g. {-o, --output} gives -o/--output, the form used in
// "argument ...:" messages.
std::string displayName(const OptionRule& rule) {
    std::string name;
    for (const std::string& s : rule.strings) name += (name.empty() ? "" : "/") + s;
    return name;
}

// One line as it is, NUL bytes of a scan's text included.
void printLine(std::FILE* stream, const std::string& line) {
    // fwrite with the string's own size, unlike fputs, does not stop at an embedded NUL.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
}

using tools::EarlyEnd;

// A usage error: argparse's usage and message on standard error, status 2.
EarlyEnd usageError(const std::string& message) {
    // Writes usage first, then the prefixed message on its own line. Callers throw the returned
    // EarlyEnd to unwind parsing.
    std::fputs(USAGE, stderr);
    printLine(stderr, "kkfprime-prepare: error: " + message);
    return EarlyEnd{2};
}

// Prefixes the option's display name, e.g. "argument --to: expected one argument".
EarlyEnd argumentError(const OptionRule& rule, const std::string& message) {
    return usageError("argument " + displayName(rule) + ": " + message);
}

// Python's repr() of a string, as argparse quotes an invalid value.
std::string quoted(const std::string& text) {
    // Double quotes are used only when the text holds a single quote and no double quote: it's
    // becomes "it's", while a"b stays 'a"b'.
    const bool doubleQuotes = text.find('\'') != std::string::npos && text.find('"') == std::string::npos;
    const char quote = doubleQuotes ? '"' : '\'';
    std::string result(1, quote);
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only the backslash and the chosen quote are escaped, so text holding both quote kinds
        // gets single quotes with each ' written as \'.
        if (c == '\\' || c == quote) {
            result += '\\';
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            const char digits[] = "0123456789abcdef";
            result += "\\x";
            result += digits[u >> 4];
            result += digits[u & 15];
        } else {
            result += c;
        }
    }
    return result + quote;
}

// An option given by its text, with the value written into it (--to=4, -ofile).
struct Match {
    // A null rule marks text that looks like an option but that no rule knows; parseArguments
    // reports it among the unrecognized arguments.
    const OptionRule* rule = nullptr;
    std::optional<std::string> explicitValue;
    std::string matched;  // the option's own text that it matched
};

// Accepts -5, -12, -.5 and -1.25, but rejects -, -5., -1e3 and -1.2.3.
bool isNegativeNumber(const std::string& text) {
    // argparse's '^-\d+$|^-\d*\.\d+$'
    if (text.size() < 2 || text[0] != '-') return false;
    const std::size_t point = text.find('.');
    const auto digits = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        return true;
    };
    if (point == std::string::npos) return digits(1, text.size());
    // With a point, at least one digit must follow it, while none is needed before it.
    return point + 1 < text.size() && digits(1, point) && digits(point + 1, text.size());
}

// argparse's _get_option_tuples: the options that `text` abbreviates.
std::vector<Match> abbreviated(const std::string& text) {
    std::vector<Match> matches;
    // Long form: the text before '=' must be a prefix of a spelling, and every match gets the text
    // after '=' as its value. For example, --pre-e=5 matches both --pre-edge and
    // --pre-edge-window.
    if (text.size() >= 2 && text[1] == '-') {
        const std::size_t equals = text.find('=');
        const std::string prefix = text.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = text.substr(equals + 1);
        for (const OptionRule& rule : optionRules())
            for (const std::string& s : rule.strings)
                if (s.rfind(prefix, 0) == 0) matches.push_back({&rule, value, s});
    } else {
        // Short form: a spelling equal to the first two characters takes the rest as an attached
        // value, so -ofile gives -o with file and -hx gives -h with x. A spelling starting with
        // the whole text matches with no value.
        const std::string shortPrefix = text.substr(0, 2);
        for (const OptionRule& rule : optionRules())
            for (const std::string& s : rule.strings) {
                if (s == shortPrefix)
                    matches.push_back(
                        {&rule, text.size() > 2 ? std::optional<std::string>(text.substr(2)) : std::nullopt, s});
                else if (s.rfind(text, 0) == 0)
                    matches.push_back({&rule, std::nullopt, s});
            }
    }
    return matches;
}

// argparse's _parse_optional: nullopt for an argument (not an option); a
// match without a rule for an option it does not know.
std::optional<Match> optionOf(const std::string& text) {
    // Text without a leading dash is an argument.
    if (text.empty() || text[0] != '-') return std::nullopt;
    // Exact spellings come first: --pre-edge is also a prefix of --pre-edge-window and would
    // otherwise be ambiguous.
    for (const OptionRule& rule : optionRules())
        for (const std::string& s : rule.strings)
            if (s == text) return Match{&rule, std::nullopt, s};
    if (text.size() == 1) return std::nullopt;
    const std::size_t equals = text.find('=');
    // An exact spelling followed by '=' takes the rest as its value, e.g. --to=4, or -o=file,
    // which gives file.
    if (equals != std::string::npos)
        for (const OptionRule& rule : optionRules())
            for (const std::string& s : rule.strings)
                if (s == text.substr(0, equals)) return Match{&rule, text.substr(equals + 1), s};
    // More than one abbreviation match is a usage error that lists each spelling; e.g. --p matches
    // all four window options.
    const std::vector<Match> matches = abbreviated(text);
    if (matches.size() > 1) {
        std::string names;
        for (const Match& m : matches) names += (names.empty() ? "" : ", ") + m.matched;
        throw usageError("ambiguous option: " + text + " could match " + names);
    }
    if (matches.size() == 1) return matches[0];
    // Unmatched text that reads as a negative number, or that holds a space, is an argument rather
    // than an unknown option.
    if (isNegativeNumber(text)) return std::nullopt;
    if (text.find(' ') != std::string::npos) return std::nullopt;
    return Match{};
}

// Text that does not parse is shown through quoted(). In the range check, value - value is NaN for
// an infinity or NaN, so those fail along with zero and negatives; e.g. --to 0 gives "'0' is not a
// positive number".
double positiveValue(const OptionRule& rule, const std::string& text) {
    double value = 0.0;
    if (!edge::readPythonFloat(text, value)) throw argumentError(rule, "invalid positive value: " + quoted(text));
    if (!(value - value == 0.0 && value > 0.0)) throw argumentError(rule, "'" + text + "' is not a positive number");
    return value;
}

// Gives the same message for any text that readEnergyRange rejects.
edge::EnergyRange energyRange(const OptionRule& rule, const std::string& text) {
    edge::EnergyRange range;
    if (!edge::readEnergyRange(text, range))
        throw argumentError(rule, "'" + text + "' is not LOW:HIGH in eV with LOW below HIGH");
    return range;
}

// Stores a VALUE option in the request. Repeating the option overwrites the earlier value; a
// conversion that fails throws before anything is stored.
void takeValue(const OptionRule& rule, const std::string& text, edge::PrepareRequest& request) {
    switch (rule.id) {
        case Id::OUTPUT: request.output = text; break;
        case Id::TO: request.times = positiveValue(rule, text); break;
        case Id::MEASURED: request.measured = text; break;
        case Id::EDGE: request.edgeEnergy = positiveValue(rule, text); break;
        case Id::PRE_EDGE: request.pre.width = positiveValue(rule, text); break;
        case Id::PRE_EDGE_WINDOW: request.pre.range = energyRange(rule, text); break;
        case Id::POST_EDGE: request.post.width = positiveValue(rule, text); break;
        case Id::POST_EDGE_WINDOW: request.post.range = energyRange(rule, text); break;
        default: break;
    }
}

// A flag, --help or --version. Given a value (--force=1, -hx) it is a usage
// error, except that argparse reads -ho... as -h followed by -o..., and -h
// ends the run first.
void takeFlag(const Match& match, edge::PrepareRequest& request) {
    const OptionRule& rule = *match.rule;
    // An attached value is refused except on the help option when the value starts with 'o'. For
    // example, -hofile falls through to print the help and end the run, so its -o part is never
    // taken.
    if (match.explicitValue && !(rule.id == Id::HELP && match.explicitValue->rfind('o', 0) == 0 &&
                                 rule.strings[0] == "-h"))
        throw argumentError(rule, "ignored explicit argument " + quoted(*match.explicitValue));
    if (rule.kind == Kind::HELP) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP_BODY, stdout);
        // Thrown, not returned: main catches EarlyEnd, flushes standard output and returns its
        // status.
        throw EarlyEnd{0};
    }
    if (rule.kind == Kind::VERSION) {
        std::printf("kkfprime-prepare %s\n", KKF_VERSION);
        throw EarlyEnd{0};
    }
    if (rule.id == Id::FORCE) request.force = true;
    if (rule.id == Id::NORMALISE) request.normalise = true;
}

// The checks after the command line is read, as the script made them.
void checkCombinations(const edge::PrepareRequest& request, const std::vector<Id>& seen) {
    // --normalise without --measured is refused first. With --normalise given, every window option
    // is allowed.
    if (request.normalise && !request.measured) throw usageError("--normalise needs --measured");
    if (request.normalise) return;
    const std::pair<Id, const char*> placing[] = {{Id::EDGE, "--edge"},
                                                  {Id::PRE_EDGE, "--pre-edge"},
                                                  {Id::PRE_EDGE_WINDOW, "--pre-edge-window"},
                                                  {Id::POST_EDGE, "--post-edge"},
                                                  {Id::POST_EDGE_WINDOW, "--post-edge-window"}};
    // Without --normalise, the first window option in this fixed order that was given is reported,
    // whatever the command line's order; e.g. --post-edge 5 --edge 7000 reports --edge.
    for (const auto& [id, name] : placing)
        for (Id given : seen)
            if (given == id) throw usageError(std::string(name) + " places a fit window and needs --normalise");
}

// Works in two passes. The first classifies every argument before any value is taken, so a VALUE
// option can tell whether the next argument is itself an option. The second takes values, flags
// and positionals in order and throws EarlyEnd on any error and on --help or --version.
edge::PrepareRequest parseArguments(const std::vector<std::string>& arguments) {
    // Each argument is an option ('O'), or an argument ('A'); after "--" all are arguments.
    std::vector<std::optional<Match>> options(arguments.size());
    // Marks the arguments after the first "--"; any later "--" is an ordinary argument.
    std::vector<bool> afterDashes(arguments.size(), false);
    bool dashes = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!dashes && arguments[i] == "--") {
            dashes = true;
            continue;
        }
        afterDashes[i] = dashes;
        // Past "--", options[i] stays nullopt, so every later argument is positional.
        if (!dashes) options[i] = optionOf(arguments[i]);
    }
    edge::PrepareRequest request;
    std::vector<std::string> positionals, extras;
    std::vector<Id> seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The "--" that switched modes is the only "--" not marked as after dashes, and it is
        // skipped.
        const bool isDashes = arguments[i] == "--" && !afterDashes[i];
        if (isDashes) continue;
        if (!options[i]) {
            positionals.push_back(arguments[i]);
            continue;
        }
        const Match& match = *options[i];
        // Unknown options are collected and reported only after the positional check, so a missing
        // element or edge is reported first.
        if (match.rule == nullptr) {
            extras.push_back(arguments[i]);
            continue;
        }
        const OptionRule& rule = *match.rule;
        std::string value;
        // Takes the attached value, else the next argument when that is neither an option nor the
        // switching "--". For example, --to --force fails with "expected one argument", while --to
        // -2 takes -2 and then fails the positive check.
        if (rule.kind == Kind::VALUE) {
            if (match.explicitValue) {
                value = *match.explicitValue;
            } else if (i + 1 < arguments.size() && !options[i + 1] && !(arguments[i + 1] == "--" && !afterDashes[i + 1])) {
                value = arguments[++i];
            } else {
                throw argumentError(rule, "expected one argument");
            }
            takeValue(rule, value, request);
        } else {
            takeFlag(match, request);
        }
        // Checked after the value is taken, so a bad value is reported before a conflict. For
        // example, --pre-edge 5 --pre-edge-window 1:2 fails on --pre-edge-window, naming
        // --pre-edge; the same option twice passes because the rival's id must differ.
        for (Id other : seen)
            for (const OptionRule& rival : optionRules())
                if (rival.id == other && rival.id != rule.id && rule.group != 0 && rival.group == rule.group)
                    throw argumentError(rule, "not allowed with argument " + displayName(rival));
        seen.push_back(rule.id);
    }
    // The first two positionals are element and edge. With only one, the message names just edge
    // as missing.
    if (positionals.size() < 2)
        throw usageError(std::string("the following arguments are required: ") +
                   (positionals.empty() ? "element, edge" : "edge"));
    request.element = positionals[0];
    request.edge = positionals[1];
    // Extra positionals follow the unknown options in the message, e.g. Fe K L3 gives
    // "unrecognized arguments: L3".
    for (std::size_t i = 2; i < positionals.size(); ++i) extras.push_back(positionals[i]);
    if (!extras.empty()) {
        std::string words;
        for (const std::string& e : extras) words += (words.empty() ? "" : " ") + e;
        throw usageError("unrecognized arguments: " + words);
    }
    // An empty --measured or -o counts as not given, as in the script.
    if (request.measured && request.measured->empty()) request.measured.reset();
    if (request.output && request.output->empty()) request.output.reset();
    // The combination checks run last, after every value and positional has been accepted.
    checkCombinations(request, seen);
    return request;
}

// Refusals after parsing print no usage text and give status 1, not 2.
int refuse(const std::string& line) {
    printLine(stderr, "kkfprime-prepare: " + line);
    return 1;
}

}  // namespace

// Parsing errors and --help/--version return their status after flushing standard output;
// data-file and prepareTable refusals return 1.
int main(int argc, char** argv) {
    // Binary mode is set first, so every later write, the help text included, goes out without
    // line-end translation on Windows.
    tools::useBinaryStandardStreams();
    edge::PrepareRequest request;
    try {
        request = parseArguments(tools::commandLineArguments(argc, argv));
    } catch (const EarlyEnd& end) {
        std::fflush(stdout);
        return end.status;
    }
    // argv[0] helps only where the system cannot tell the program's folder, and no source-tree
    // fallback is passed.
    const std::optional<std::string> data = tools::findDataFile("chantler.dat", argc > 0 ? argv[0] : "");
    if (!data)
        return refuse("the element data file chantler.dat is missing: KKFPRIME_DATA names it, or it lies next to "
                      "the program or in ../share/kkfprime from the program's folder");
    edge::PrepareResult result;
    // A refusal from prepareTable is printed with status 1. Otherwise its warnings go to standard
    // error and its notes to standard output.
    if (auto refusal = edge::prepareTable(*data, request, result)) return refuse(*refusal);
    for (const std::string& line : result.warnings) printLine(stderr, line);
    for (const std::string& line : result.notes) printLine(stdout, line);
    // A failed flush gives status 1, so a write error on the notes does not go unnoticed.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
