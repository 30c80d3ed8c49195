// The console dialogue: introduction, advice, and the loop of calculations.
#include "transform/dialogue.h"

#include <cstring>
#include <string_view>

#include "textio/list_reader.h"
#include "textio/list_writer.h"
#include "textio/units.h"
#include "transform/kk_sum.h"
#include "transform/result_rows.h"

namespace transform {

namespace {

using textio::Condition;
using textio::CONSOLE_UNIT;
using textio::ListReader;
using textio::ListWriter;

// One console line holding one text item of exactly the text's length.
Condition sayText(const char* text, int length) {
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putText(text, length);
    return ListWriter::end();
}

Condition say(std::string_view line) { return sayText(line.data(), static_cast<int>(line.size())); }

// Lines said one after the other, up to the first condition.
template <std::size_t N>
Condition sayLines(const std::string_view (&lines)[N]) {
    for (std::string_view line : lines) {
        if (Condition condition = say(line)) return condition;
    }
    return {};
}

Condition askText(char* variable) {
    ListReader::begin(CONSOLE_UNIT);
    ListReader::getText(variable, TEXT_LENGTH);
    return ListReader::end();
}

Condition askReal(float& variable) {
    ListReader::begin(CONSOLE_UNIT);
    ListReader::getReal32(variable);
    return ListReader::end();
}

Condition sayReal(float value) {
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putReal32(value);
    return ListWriter::end();
}

Condition sayInteger(std::int32_t value) {
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putInt32(value);
    return ListWriter::end();
}

constexpr std::string_view INTRODUCTION[] = {
    "Welcome to the Kramers-Kronig integration routine!",
    "You have to supply an input file containing two columns:",
    "First column: Energy values given in electron volts.",
    "Second column: values for f' in electron units.",
    "The first line of the input file should contain only one number:",
    "The number of energy entries in the file.",
    "To achieve sufficient precision, the energy values should run at least",
    "up to four times the k-edge value of the corresponding element.",
    "You can always try to improve your sensitivity by going further.",
    "Around the concerned absorption edge it is advised to accumulate",
    "data-points in a distance of 0.5 electron volts during the measurement of f``.",
    "Do you need more information about the data-preparation? (y/n)",
};

constexpr std::string_view ADVICE_ON_DATA[] = {
    "A theoretical data-file up to the required energy values can be looked up",
    "in the international tables or on online databases.",
    "Use the Relativistic Hartree-Fock-Slater scattering factors given in",
    "https://physics.nist.gov/PhysRefData/FFast/html/form.html",
    "In the vicinity of the concerned absorption edge, delete the datapoints",
    "and replace them by your own absorption data.",
    "This program will interpolate everything to 0.5 eV steps and write",
    "the result of f` and f`` as a function of energy in a 3 column output file.",
};

constexpr std::string_view FAREWELL[] = {
    " ",
    "Written in December 2026 by the kkfprime developers.",
    "have a nice day!!",
    "do you need another calculation (y/n)?",
};

// The rows above grid point 2*T - 5 were never interpolated from this table:
// names the highest energy answer it allows. A table that fills no row at
// all allows none, so no rising range can succeed: the way on is a falling
// range, which writes no row and leads to the question of another file.
Condition refuseUnfilledRows(const Calculation& calculation) {
    const float highest = highestFilledAnswer(calculation);
    if (highest < 0.5f) {
        Condition condition = say("This input file is too short to give any f` value;");
        if (!condition) condition = say("give the first energy above the second to go on to another file.");
        return condition;
    }
    Condition condition = say("The highest energy this input file allows is");
    if (!condition) condition = sayReal(highest);
    if (!condition) condition = say("please try again.");
    return condition;
}

}  // namespace

bool isYes(const char* answer) { return textio::textEquals(answer, TEXT_LENGTH, "y", 1); }

Dialogue::Dialogue(const RowSettings& rows) : rows_(rows) {}

Condition Dialogue::run() {
    Condition condition = sayLines(INTRODUCTION);
    if (!condition) condition = askText(answer_);
    if (!condition && isYes(answer_)) condition = sayLines(ADVICE_ON_DATA);
    while (!condition) {
        condition = calculate();
        if (!condition && !isYes(answer_)) return {};
    }
    return condition;
}

// One calculation, from the input file's name to the question for another.
Condition Dialogue::calculate() {
    Condition condition = askSpectrum();
    if (!condition) condition = prepareCalculation();
    if (!condition) condition = writeResultRows(calculation_, lowEnergy_, highEnergy_, rows_);
    if (!condition) condition = say("all integrated without divergences and written to output file");
    if (!condition) condition = sayText(resultFileName_, TEXT_LENGTH);
    if (!condition) condition = sayLines(FAREWELL);
    if (!condition) condition = askText(answer_);
    return condition;
}

// The spectrum named by the user, asked for until one is taken.
Condition Dialogue::askSpectrum() {
    for (;;) {
        if (Condition condition = say("Please tell me the name of your input file:")) return condition;
        if (Condition condition = askText(inputFileName_)) return condition;
        SpectrumRefusal refusal;
        if (Condition condition = readSpectrum(calculation_, inputFileName_, TEXT_LENGTH, refusal)) return condition;
        if (refusal == SpectrumRefusal::NONE) return {};
        const char* text = refusalText(refusal);
        if (Condition condition = sayText(text, static_cast<int>(std::strlen(text)))) return condition;
    }
}

// The result file, the grid and the range.
Condition Dialogue::prepareCalculation() {
    buildGrid(calculation_);
    Condition condition = say("and tell me the name of file where I shall write the output values:");
    if (!condition) condition = askText(resultFileName_);
    if (!condition) condition = textio::openUnit(RESULT_UNIT, resultFileName_, TEXT_LENGTH);
    if (!condition) condition = say("I am interpolating the input file from 0 to");
    if (!condition) condition = sayInteger(calculation_.topEnergy);
    if (!condition) condition = say("in 0.5 eV steps....");
    if (!condition) condition = interpolateGrid(calculation_);
    if (!condition) condition = askRange();
    return condition;
}

// The range answers and their confirmation, once.
Condition Dialogue::askRangeOnce() {
    Condition condition = say("Please tell me the lowest output energy you need for your f` values:");
    if (!condition) condition = askReal(lowEnergy_);
    if (!condition) condition = say("...and the highest energy up to which I shall integrate:");
    if (!condition) condition = askReal(highEnergy_);
    if (!condition) condition = say("The calculation of f` will follow between");
    if (!condition) condition = sayReal(lowEnergy_);
    if (!condition) condition = say("and");
    if (!condition) condition = sayReal(highEnergy_);
    if (!condition) condition = say("if you are happy with these values type \"y\" ");
    if (!condition) condition = askText(answer_);
    return condition;
}

// Asks for the range until it is confirmed and its rows lie inside the grid this table filled.
Condition Dialogue::askRange() {
    for (;;) {
        if (Condition condition = askRangeOnce()) return condition;
        if (!isYes(answer_)) continue;
        if (!rangeFitsTables(lowEnergy_, highEnergy_)) {
            if (Condition condition = say("The energies must lie between 0.5 and 500000 eV; please try again.")) {
                return condition;
            }
            continue;
        }
        if (rangeWithinFilledRows(calculation_, lowEnergy_, highEnergy_)) return {};
        if (Condition condition = refuseUnfilledRows(calculation_)) return condition;
    }
}

}  // namespace transform
