// kkfprime-report: summarises a kkfprime result file for an anomalous-diffraction experiment.
//
// Picks the peak, inflection and remote energies (see edge/summary.h) and
// writes them as a table or as JSON; warnings go to standard error.
// Exit status: 0 on success, 1 for a file that cannot be summarised (the
// message names the file and line), 2 for a usage error.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edge/chantler_table.h"
#include "edge/decimal_text.h"
#include "edge/element_data.h"
#include "edge/summary.h"
#include "edge/picture.h"
#include "tools/console.h"
#include "tools/data_file.h"
#include "tools/system.h"

namespace {

constexpr const char* PROGRAM = "kkfprime-report";
constexpr const char* VERSION = KKF_VERSION;

// Printed ahead of every usage error and ahead of the --help text.
constexpr const char* USAGE =
    "usage: kkfprime-report [-h] (--edge E | --element ELEMENT EDGE) [--window W]\n"
    "                       [--remote R] [--json] [--plot P.png] [--version]\n"
    "                       result\n";

constexpr const char* HELP =
    "\n"
    "Choose the peak, inflection and remote energies of an anomalous-diffraction\n"
    "experiment from a kkfprime result file.\n"
    "\n"
    "positional arguments:\n"
    "  result                a kkfprime result file (rows of energy, f', f'')\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --edge E              the absorption edge energy in eV\n"
    "  --element ELEMENT EDGE\n"
    "                        take the tabulated edge energy, for example: --element\n"
    "                        Fe K\n"
    "  --window W            eV either side of the edge searched for peak and\n"
    "                        inflection (default 30)\n"
    "  --remote R            eV above the edge of the remote point (default 100)\n"
    "  --json                write one JSON object instead of the table\n"
    "  --plot P.png          also draw f' and f'' with the three points marked and\n"
    "                        labelled with their energies\n"
    "  --version             show program's version number and exit\n"
    "\n"
    "Exit status: 0 on success, 1 for a result file that cannot be summarised, 2\n"
    "for a usage error.\n";

enum class Option { HELP, EDGE, ELEMENT, WINDOW, REMOTE, JSON, PLOT, VERSION };

// One accepted spelling of an option; several rows may share one Option, as -h and --help do.
struct OptionRule {
    std::string_view text;
    Option option;
    int count;               // values it takes
    std::string_view name;   // as usage errors name it
};

// classify takes the first row whose text equals the word and relies on OPTIONS[0] being -h for
// words like -hx. A long-option prefix counts as an abbreviation, so --e matches both --edge and
// --element and is refused as ambiguous.
constexpr OptionRule OPTIONS[] = {
    {"-h", Option::HELP, 0, "-h/--help"},          {"--help", Option::HELP, 0, "-h/--help"},
    {"--edge", Option::EDGE, 1, "--edge"},         {"--element", Option::ELEMENT, 2, "--element"},
    {"--window", Option::WINDOW, 1, "--window"},   {"--remote", Option::REMOTE, 1, "--remote"},
    {"--json", Option::JSON, 0, "--json"},         {"--plot", Option::PLOT, 1, "--plot"},
    {"--version", Option::VERSION, 0, "--version"},
};

struct Arguments {
    std::optional<std::string> result;
    std::optional<double> edge;
    std::vector<std::string> element;  // --element's two values, when given
    // Defaults of 30 and 100 eV match the help text.
    double window = 30.0;
    double remote = 100.0;
    bool json = false;
    std::optional<std::string> plot;
};

// Flushes after each write, so text on standard error and standard output keeps the order it was
// written in when both go to one place.
void writeText(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

using tools::EarlyEnd;

// A usage error: the usage and the message on standard error, status 2.
EarlyEnd usageError(const std::string& message) {
    // The EarlyEnd is returned for the caller to throw; main catches it and uses its status.
    writeText(stderr, std::string(USAGE) + PROGRAM + ": error: " + message + "\n");
    return EarlyEnd{2};
}

// A command-line word as the usage errors quote it.
std::string quotedWord(std::string_view word) {
    // Double quotes are used only when the word holds a single quote and no double quote, so it's
    // becomes "it's"; otherwise single quotes are used with any single quote or backslash escaped,
    // so a'b"c becomes 'a\'b"c'.
    bool doubleQuotes = word.find('\'') != std::string_view::npos && word.find('"') == std::string_view::npos;
    char quote = doubleQuotes ? '"' : '\'';
    std::string quoted(1, quote);
    for (char c : word) {
        if (c == quote || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + quote;
}

// A word that reads as a negative number is a value, not an option.
bool looksNegativeNumber(std::string_view word) {
    // Accepts a minus sign followed by digits with at most one point and at least one digit after
    // that point: -5, -1.5 and -.5 pass, while -5., -1e3 and a lone - do not.
    if (word.size() < 2 || word[0] != '-') return false;
    std::string_view rest = word.substr(1);
    std::size_t point = rest.find('.');
    auto digits = [](std::string_view text) {
        return text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (point == std::string_view::npos) return digits(rest);
    return digits(rest.substr(0, point)) && rest.size() > point + 1 && digits(rest.substr(point + 1));
}

// What a command-line word is: a known option (with a value after "="), an
// unknown option, or a value.
struct Word {
    // attached holds the text after "=" in forms like --window=10; it stays empty when the value
    // comes as the next word.
    enum Kind { VALUE, OPTION, UNKNOWN_OPTION } kind = VALUE;
    const OptionRule* rule = nullptr;
    std::optional<std::string> attached;
};

Word classify(const std::string& word) {
    // Words that do not start with a dash, and a lone -, are values.
    if (word.size() < 2 || word[0] != '-') return {};
    for (const OptionRule& rule : OPTIONS)
        if (word == rule.text) return {Word::OPTION, &rule, std::nullopt};
    // For --window=10 the prefix is --window and the attached value is 10; without "=", the prefix
    // is the whole word.
    std::size_t equals = word.find('=');
    std::string prefix = word.substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string::npos) attached = word.substr(equals + 1);
    for (const OptionRule& rule : OPTIONS)
        if (prefix == rule.text) return {Word::OPTION, &rule, attached};
    // An unambiguous abbreviation of a long option, or -h with text after it.
    std::vector<const OptionRule*> matches;
    // The prefix is what gets matched, so --win=5 still reaches --window with 5 attached; rows of
    // two characters are skipped, so -h is never an abbreviation target.
    if (word.compare(0, 2, "--") == 0) {
        for (const OptionRule& rule : OPTIONS)
            if (rule.text.size() > 2 && rule.text.substr(0, prefix.size()) == prefix) matches.push_back(&rule);
    } else if (word.compare(0, 2, "-h") == 0) {
        // -hx counts as help with x attached, which optionValues then refuses because help takes
        // no value.
        return {Word::OPTION, &OPTIONS[0], word.substr(2)};
    }
    if (matches.size() > 1) {
        std::string names;
        for (const OptionRule* rule : matches) names += (names.empty() ? "" : ", ") + std::string(rule->text);
        throw usageError("ambiguous option: " + word + " could match " + names);
    }
    if (matches.size() == 1) return {Word::OPTION, matches[0], attached};
    // A negative number such as -3, or a word holding a space, stays a value; anything else that
    // is dash-led becomes an unknown option, reported later among the unrecognized arguments.
    if (looksNegativeNumber(word) || word.find(' ') != std::string::npos) return {};
    return {Word::UNKNOWN_OPTION, nullptr, std::nullopt};
}

double numberValue(const OptionRule& rule, const std::string& text) {
    // Surrounding white space, including the control separators listed here, is stripped before
    // parsing, so " 30 " reads as 30.
    static constexpr std::string_view SPACE = " \t\n\v\f\r\x1c\x1d\x1e\x1f";
    std::string_view stripped = text;
    // When the text is all white space, find_first_not_of gives npos and min clamps it, leaving an
    // empty view for readDecimal to judge.
    stripped.remove_prefix(std::min(stripped.size(), stripped.find_first_not_of(SPACE)));
    stripped = stripped.substr(0, stripped.find_last_not_of(SPACE) + 1);
    double value;
    // The message quotes the text as given, not the stripped form.
    if (!edge::readDecimal(stripped, value))
        throw usageError("argument " + std::string(rule.name) + ": invalid float value: " + quotedWord(text));
    return value;
}

void takeOption(const OptionRule& rule, const std::vector<std::string>& values, Arguments& arguments) {
    switch (rule.option) {
        case Option::HELP:
            writeText(stdout, std::string(USAGE) + HELP);
            throw EarlyEnd{0};
        case Option::VERSION:
            writeText(stdout, std::string(PROGRAM) + " " + VERSION + "\n");
            throw EarlyEnd{0};
        case Option::EDGE: {
            // The number is read before the conflict check, so a bad value is reported even
            // alongside --element.
            double value = numberValue(rule, values[0]);
            // Each exclusion is checked when the second option arrives; repeating the same option
            // is allowed and the last value wins.
            if (!arguments.element.empty()) throw usageError("argument --edge: not allowed with argument --element");
            arguments.edge = value;
            break;
        }
        case Option::ELEMENT:
            if (arguments.edge) throw usageError("argument --element: not allowed with argument --edge");
            arguments.element = values;
            break;
        case Option::WINDOW: arguments.window = numberValue(rule, values[0]); break;
        case Option::REMOTE: arguments.remote = numberValue(rule, values[0]); break;
        case Option::JSON: arguments.json = true; break;
        case Option::PLOT: arguments.plot = values[0]; break;
    }
}

// Gives "expected one argument" for 1 and "expected 2 arguments" for --element's two.
std::string expectedCount(int count) {
    return count == 1 ? "expected one argument" : "expected " + std::to_string(count) + " arguments";
}

// The options' values after the option at `at`; moves `at` past them.
std::vector<std::string> optionValues(const std::vector<std::string>& words, const std::vector<bool>& isValue,
                                      const Word& word, std::size_t& at) {
    const OptionRule& rule = *word.rule;
    std::string name = "argument " + std::string(rule.name) + ": ";
    // A value after "=" can only fill a one-value option: --json=x is refused as ignored and
    // --element=Fe as needing 2 arguments.
    if (word.attached) {
        if (rule.count == 0) throw usageError(name + "ignored explicit argument " + quotedWord(*word.attached));
        if (rule.count != 1) throw usageError(name + expectedCount(rule.count));
        return {*word.attached};
    }
    std::vector<std::string> values;
    while (static_cast<int>(values.size()) < rule.count) {
        // Each value must be a word the first pass classified as a value, so --edge -5 takes -5
        // but --edge --json is refused.
        if (at + 1 >= words.size() || !isValue[at + 1]) throw usageError(name + expectedCount(rule.count));
        values.push_back(words[++at]);
    }
    return values;
}

void checkNumbers(const Arguments& arguments) {
    // For infinity and NaN the difference is NaN, which never equals zero; every finite value
    // gives exactly zero.
    auto finite = [](double value) { return value - value == 0.0; };
    if (!finite(arguments.window)) throw usageError("--window must be a finite number");
    if (!finite(arguments.remote)) throw usageError("--remote must be a finite number");
    if (arguments.edge && !finite(*arguments.edge)) throw usageError("--edge must be a finite number");
    if (arguments.window < 0) throw usageError("--window must not be negative");
}

// Works in two passes: every word is classified first, so ambiguity errors come before any option
// acts; then options take their values in order and the first plain value becomes the result.
Arguments parseArguments(const std::vector<std::string>& given) {
    // Everything after the first "--" is a value.
    std::vector<std::string> words;
    std::vector<Word> kinds;
    std::vector<bool> isValue;
    bool valuesOnly = false;
    for (const std::string& word : given) {
        if (!valuesOnly && word == "--") {
            valuesOnly = true;
            continue;
        }
        words.push_back(word);
        // After the first "--" every word, even one starting with a dash, is a value; a later "--"
        // is kept as a value too.
        kinds.push_back(valuesOnly ? Word{} : classify(word));
        isValue.push_back(kinds.back().kind == Word::VALUE);
    }
    Arguments arguments;
    std::vector<std::string> extras;
    for (std::size_t at = 0; at < words.size(); ++at) {
        const Word& word = kinds[at];
        if (word.kind == Word::OPTION) {
            // optionValues advances at past the words it consumes, so the loop resumes after them.
            takeOption(*word.rule, optionValues(words, isValue, word, at), arguments);
        } else if (word.kind == Word::VALUE && !arguments.result) {
            arguments.result = words[at];
        } else {
            extras.push_back(words[at]);
        }
    }
    // The order of these checks sets which error wins: missing result, then missing edge choice,
    // then extras, then the number checks.
    if (!arguments.result) throw usageError("the following arguments are required: result");
    if (!arguments.edge && arguments.element.empty()) throw usageError("one of the arguments --edge --element is required");
    if (!extras.empty()) {
        std::string list;
        for (const std::string& extra : extras) list += (list.empty() ? "" : " ") + extra;
        throw usageError("unrecognized arguments: " + list);
    }
    checkNumbers(arguments);
    return arguments;
}

// A refusal: one line on standard error, status 1.
EarlyEnd refuse(const std::string& line) {
    // Returned for the caller to throw, like usageError but without the usage text.
    writeText(stderr, std::string(PROGRAM) + ": " + line + "\n");
    return EarlyEnd{1};
}

// The whole file, or the refusal naming it.
std::string readFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw refuse(path + ": cannot read: " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    // fread returning 0 means end of file or an error; ferror tells them apart, and errno is saved
    // before fclose can change it.
    if (std::ferror(file)) {
        int error = errno;
        std::fclose(file);
        throw refuse(path + ": cannot read: " + std::strerror(error));
    }
    std::fclose(file);
    return text;
}

// The tabulated energy of an element's absorption edge (--element), from the element data file.
double tabulatedEdgeEnergy(const std::string& elementName, const std::string& edgeName) {
    auto data = tools::findDataFile("chantler.dat", "", KKF_SOURCE_ELEMENT_DATA);
    if (!data) throw refuse("--element needs the element data file chantler.dat (or give --edge)");
    edge::ElementIndex index;
    if (auto refusal = edge::loadElementIndex(*data, index)) throw refuse(refusal->line);
    const std::string unknown = "unknown element or edge: " + elementName + " " + edgeName;
    int z = 0;
    // A refusal that leaves z at 0 is reported as an unknown name; any other refusal is passed on
    // with the --edge hint.
    if (auto refusal = edge::findElement(index, elementName, z)) {
        if (z == 0) throw refuse(unknown);
        throw refuse(*refusal + " (give --edge)");
    }
    edge::ElementTable element;
    // sections is indexed from z - 1, so the first section belongs to a z of 1.
    if (auto refusal = edge::loadElementTable(*data, index.sections[static_cast<std::size_t>(z - 1)], element))
        throw refuse(refusal->line);
    edge::AbsorptionEdge found;
    // findEdge gives a true value on failure, so a missing edge is refused as unknown.
    if (edge::findEdge(element, edgeName, found)) throw refuse(unknown);
    return found.energy;
}

double edgeEnergy(const Arguments& arguments) {
    // An --edge value is used as given; otherwise parseArguments has made sure --element supplied
    // both names.
    if (arguments.edge) return *arguments.edge;
    return tabulatedEdgeEnergy(arguments.element[0], arguments.element[1]);
}

// Draws the picture and returns its absolute path, or refuses.
std::string drawPicture(const edge::Summary& summary, const std::vector<edge::ResultRow>& rows,
                        const Arguments& arguments) {
    auto gnuplot = tools::findGnuplot();
    // gnuplot is looked for before the layout, so a missing gnuplot refuses without any further
    // work.
    if (!gnuplot) throw refuse("--plot needs gnuplot (apt-get install gnuplot-nox)");
    edge::PictureLayout layout;
    if (auto refusal = edge::layOutPicture(rows, summary, layout)) throw refuse(*refusal);
    const std::string& picture = *arguments.plot;
    // With --edge there are no names, so the title gets empty element and edge text.
    std::string element = arguments.element.empty() ? "" : arguments.element[0];
    std::string edgeName = arguments.element.empty() ? "" : arguments.element[1];
    std::string title = edge::pictureTitle(summary, element, edgeName);
    if (auto failure = tools::runGnuplot(*gnuplot, edge::pictureCommands(summary, layout, picture, title)))
        throw refuse(picture + ": plotting failed: " + *failure);
    // The absolute form is what the table's picture line shows.
    return tools::absolutePath(picture);
}

// The summary of the result file the command line names, on standard output.
int summariseAndWrite(const Arguments& arguments) {
    // The edge energy is settled first, so a bad --element refuses before the result file is read.
    edge::SummaryRequest request{edgeEnergy(arguments), arguments.window, arguments.remote};
    std::vector<edge::ResultRow> rows;
    if (auto refusal = edge::readResultRows(readFile(*arguments.result), *arguments.result, rows)) throw refuse(*refusal);
    edge::Summary summary;
    if (auto refusal = edge::summarise(*arguments.result, rows, request, summary)) throw refuse(*refusal);
    // The picture is drawn before anything is written, so a plotting failure leaves standard
    // output empty and prints no warnings.
    if (arguments.plot) summary.picture = drawPicture(summary, rows, arguments);
    std::string warnings;
    for (const std::string& warning : summary.warnings) warnings += std::string(PROGRAM) + ": warning: " + warning + "\n";
    writeText(stderr, warnings);
    if (arguments.json) {
        writeText(stdout, edge::summaryJson(summary));
    } else {
        std::string table = edge::summaryTable(summary);
        // Only the table gains a picture line here; the JSON form is left to summaryJson.
        if (!summary.picture.empty()) table += "picture: " + summary.picture + "\n";
        writeText(stdout, table);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tools::useBinaryStandardStreams();
    try {
        // Any EarlyEnd thrown while parsing or summarising becomes the exit status; success
        // returns 0 from summariseAndWrite.
        return summariseAndWrite(parseArguments(tools::commandLineArguments(argc, argv)));
    } catch (const EarlyEnd& end) {
        return end.status;
    }
}
