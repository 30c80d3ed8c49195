// The console dialogue: introduction, advice, and the loop of calculations.
#include "transform/dialogue.h"

#include <cstring>

#include "textio/list_reader.h"
#include "textio/list_writer.h"
#include "textio/units.h"
#include "transform/kk_sum.h"
#include "transform/result_rows.h"

namespace transform {

namespace {

using textio::CONSOLE_UNIT;
using textio::ListReader;
using textio::ListWriter;

// One console line holding one text item of exactly the literal's length.
template <std::size_t N>
void say(const char (&text)[N]) {
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putText(text, static_cast<int>(N - 1));
    ListWriter::end();
}

void sayText(const char* text, int length) {
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putText(text, length);
    ListWriter::end();
}

void askText(char* variable) {
    ListReader::begin(CONSOLE_UNIT);
    ListReader::getText(variable, TEXT_LENGTH);
    ListReader::end();
}

void askReal(float& variable) {
    ListReader::begin(CONSOLE_UNIT);
    ListReader::getReal32(variable);
    ListReader::end();
}

void sayReal(float value) {
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putReal32(value);
    ListWriter::end();
}

void introduce() {
    say("Welcome to the Kramers-Kronig integration routine!");
    say("You have to supply an input file containing two columns:");
    say("First column: Energy values given in electron volts.");
    say("Second column: values for f' in electron units.");
    say("The first line of the input file should contain only one number:");
    say("The number of energy entries in the file.");
    say("To achieve sufficient precision, the energy values should run at least");
    say("up to four times the k-edge value of the corresponding element.");
    say("You can always try to improve your sensitivity by going further.");
    say("Around the concerned absorption edge it is advised to accumulate");
    say("data-points in a distance of 0.5 electron volts during the measurement of f``.");
    say("Do you need more information about the data-preparation? (y/n)");
}

void adviseOnData() {
    say("A theoretical data-file up to the required energy values can be looked up");
    say("in the international tables or on online databases.");
    say("Use the Relativistic Hartree-Fock-Slater scattering factors given in");
    say("https://physics.nist.gov/PhysRefData/FFast/html/form.html");
    say("In the vicinity of the concerned absorption edge, delete the datapoints");
    say("and replace them by your own absorption data.");
    say("This program will interpolate everything to 0.5 eV steps and write");
    say("the result of f` and f`` as a function of energy in a 3 column output file.");
}

// The rows above grid point 2*T - 5 were never interpolated from this table:
// names the highest energy answer it allows.
void refuseUnfilledRows(const Calculation& calculation) {
    const float highest = highestFilledAnswer(calculation);
    if (highest < 0.5f) {
        say("This input file is too short to give any f` value; please try again.");
        return;
    }
    say("The highest energy this input file allows is");
    sayReal(highest);
    say("please try again.");
}

}  // namespace

bool isYes(const char* answer) { return textio::textEquals(answer, TEXT_LENGTH, "y", 1); }

Dialogue::Dialogue(const RowSettings& rows) : rows_(rows) {}

std::int32_t Dialogue::run() {
    introduce();
    askText(answer_);
    if (isYes(answer_)) adviseOnData();

    for (;;) {
        if (!calculate()) continue;
        say("all integrated without divergences and written to output file");
        sayText(resultFileName_, TEXT_LENGTH);
        say(" ");
        say("Written in December 2026 by the kkfprime developers.");
        say("have a nice day!!");
        say("do you need another calculation (y/n)?");
        askText(answer_);
        if (!isYes(answer_)) return 0;
    }
}

// One calculation from the input file's name to the last result row; false
// when the input file was refused and its name is to be asked for again.
bool Dialogue::calculate() {
    say("Please tell me the name of your input file:");
    askText(inputFileName_);
    const SpectrumRefusal refusal = readSpectrum(calculation_, inputFileName_, TEXT_LENGTH);
    if (refusal != SpectrumRefusal::NONE) {
        const char* text = refusalText(refusal);
        sayText(text, static_cast<int>(std::strlen(text)));
        return false;
    }
    buildGrid(calculation_);

    say("and tell me the name of file where I shall write the output values:");
    askText(resultFileName_);
    textio::openUnit(RESULT_UNIT, resultFileName_, TEXT_LENGTH);

    say("I am interpolating the input file from 0 to");
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putInt32(calculation_.topEnergy);
    ListWriter::end();
    say("in 0.5 eV steps....");
    interpolateGrid(calculation_);

    askRange();
    writeResultRows(calculation_, lowEnergy_, highEnergy_, rows_);
    return true;
}

// Asks for the range until it is confirmed and its rows lie inside the grid this table filled.
void Dialogue::askRange() {
    for (;;) {
        say("Please tell me the lowest output energy you need for your f` values:");
        askReal(lowEnergy_);
        say("...and the highest energy up to which I shall integrate:");
        askReal(highEnergy_);
        say("The calculation of f` will follow between");
        sayReal(lowEnergy_);
        say("and");
        sayReal(highEnergy_);
        say("if you are happy with these values type \"y\" ");
        askText(answer_);
        if (!isYes(answer_)) continue;
        if (!rangeFitsTables(lowEnergy_, highEnergy_)) {
            say("The energies must lie between 0.5 and 500000 eV; please try again.");
            continue;
        }
        if (rangeWithinFilledRows(calculation_, lowEnergy_, highEnergy_)) return;
        refuseUnfilledRows(calculation_);
    }
}

}  // namespace transform
