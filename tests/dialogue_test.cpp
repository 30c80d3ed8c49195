// The whole program through its console dialogue: lines, answers, result files, reports and status.
#include <string>
#include <vector>

#include "support/test_support.h"
#include "textio/errors.h"

namespace {

using testsupport::readFile;
using testsupport::runProgram;
using testsupport::visible;
using testsupport::writeFile;

// Printed before the first question; `lines` appends each entry with CR LF, and the answer "n"
// goes straight on to the input file question.
const char* const INTRODUCTION[] = {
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

// Printed after the introduction only when the first answer is "y", as the advice test expects.
const char* const ADVICE[] = {
    "A theoretical data-file up to the required energy values can be looked up",
    "in the international tables or on online databases.",
    "Use the Relativistic Hartree-Fock-Slater scattering factors given in",
    "https://physics.nist.gov/PhysRefData/FFast/html/form.html",
    "In the vicinity of the concerned absorption edge, delete the datapoints",
    "and replace them by your own absorption data.",
    "This program will interpolate everything to 0.5 eV steps and write",
    "the result of f` and f`` as a function of energy in a 3 column output file.",
};

// Five entries whose last energy, 31, is the top that `calculationStart("31")` expects the program
// to announce.
const std::string WORKED_SPECTRUM = "5\n5.0 1.0\n12.0 4.0\n20.0 3.0\n26.0 2.5\n31.0 2.5\n";
// Each row is three 25-character fields plus CR LF, 77 bytes, so `substr(0, 77)` is exactly one
// row; the answers 6 to 7 give rows at 15.5, 16.0 and 16.5 eV, 9.5 eV above the answered energies.
const std::string WORKED_ROWS =
    "       15.500000000000000       -1.386678572206372        3.562500000000000\r\n"
    "       16.000000000000000       -1.227303805657467        3.500000000000000\r\n"
    "       16.500000000000000       -1.081452285856236        3.437500000000000\r\n";

// Console lines, each followed by CR LF.
struct Console {
    // The expected standard output, built up by the chained calls below in the order the program
    // prints.
    std::string bytes;
    // Returns itself so that expectations read as one chain of `line(...)` calls.
    Console& line(const std::string& text) {
        bytes += text + "\r\n";
        return *this;
    }
    // Takes the array by reference so that its length N is known and every entry is appended in
    // order.
    template <std::size_t N>
    Console& lines(const char* const (&texts)[N]) {
        for (const char* text : texts) line(text);
        return *this;
    }
    // The top energy is right-aligned in an 11-character field: "31" gets nine leading spaces.
    Console& calculationStart(const std::string& top) {
        return line("Please tell me the name of your input file:")
            .line("and tell me the name of file where I shall write the output values:")
            .line("I am interpolating the input file from 0 to")
            .line(std::string(11 - top.size(), ' ') + top)
            .line("in 0.5 eV steps....");
    }
    // Both energies are right-aligned in 15-character fields, as the program echoes them:
    // "6.000000" gets seven spaces, and values such as 0.4 or 1E30 show in exponent form.
    Console& range(const std::string& low, const std::string& high) {
        return line("Please tell me the lowest output energy you need for your f` values:")
            .line("...and the highest energy up to which I shall integrate:")
            .line("The calculation of f` will follow between")
            .line(std::string(15 - low.size(), ' ') + low)
            .line("and")
            .line(std::string(15 - high.size(), ' ') + high)
            .line("if you are happy with these values type \"y\" ");
    }
    // The console shows only energy and f', one column narrower than in the result file; the f''
    // column appears in the file alone.
    Console& workedRows() {
        return line("      15.500000000000000       -1.386678572206372")
            .line("      16.000000000000000       -1.227303805657467")
            .line("      16.500000000000000       -1.081452285856236");
    }
    // The result file name is padded with spaces to 60 characters.
    Console& closing(const std::string& resultName) {
        return line("all integrated without divergences and written to output file")
            .line(resultName + std::string(60 - resultName.size(), ' '))
            .line(" ")
            .line("Written in December 2026 by the kkfprime developers.")
            .line("have a nice day!!")
            .line("do you need another calculation (y/n)?");
    }
};

using testsupport::report;

// Each test gets its own temporary folder holding `spectrum.dat`, so result files of one test
// never meet another's.
class DialogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::makeTempDir("dialogue");
        writeFile(folder + "/spectrum.dat", WORKED_SPECTRUM);
    }
    // `terminal` sets both input and output to a terminal at once; by default both are plain
    // pipes.
    testsupport::RunResult run(const std::string& input, bool terminal = false) {
        testsupport::RunOptions options;
        options.workingDirectory = folder;
        options.standardInput = input;
        options.inputIsTerminal = terminal;
        options.outputIsTerminal = terminal;
        return runProgram({testsupport::programPath()}, options);
    }
    // Reads a result file from the test's folder.
    std::string file(const std::string& name) { return readFile(folder + "/" + name); }
    std::string folder;
};

// Answers: no advice, input file, result file, lowest 6, highest 7, "y" to accept the range, "n"
// to end.
TEST_F(DialogueTest, WorkedExampleEndToEnd) {
    auto result = run("n\nspectrum.dat\nout.dat\n6\n7\ny\nn\n");
    Console expected;
    expected.lines(INTRODUCTION).calculationStart("31").range("6.000000", "7.000000").workedRows().closing("out.dat");
    EXPECT_EQ(result.standardOutput, expected.bytes) << visible(result.standardOutput);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(file("out.dat"), WORKED_ROWS) << visible(file("out.dat"));
}

// The same answers on a terminal must give byte-identical output; the test is skipped where no
// terminal can be made.
TEST_F(DialogueTest, WorkedExampleOnATerminalGivesTheSameBytes) {
    if (!testsupport::terminalAvailable()) GTEST_SKIP() << testsupport::NO_TERMINAL;
    auto result = run("n\nspectrum.dat\nout.dat\n6\n7\ny\nn\n", true);
    Console expected;
    expected.lines(INTRODUCTION).calculationStart("31").range("6.000000", "7.000000").workedRows().closing("out.dat");
    EXPECT_EQ(result.standardOutput, expected.bytes) << visible(result.standardOutput);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(file("out.dat"), WORKED_ROWS);
}

// "y" shows the advice, and "n" to the range repeats its two questions. Because the result file is
// expected to hold exactly two blocks of rows, the old text is gone after the first calculation
// and the second calculation appends.
TEST_F(DialogueTest, AdviceRangeLoopAndTwoCalculationsOnOneFile) {
    writeFile(folder + "/out.dat", "old contents that the first row replaces\r\n");
    auto result = run("y\nspectrum.dat\nout.dat\n6\n7\nn\n6\n7\ny\ny\nspectrum.dat\nout.dat\n6\n7\ny\nn\n");
    Console expected;
    expected.lines(INTRODUCTION).lines(ADVICE).calculationStart("31");
    expected.range("6.000000", "7.000000").range("6.000000", "7.000000").workedRows().closing("out.dat");
    expected.calculationStart("31").range("6.000000", "7.000000").workedRows().closing("out.dat");
    EXPECT_EQ(result.standardOutput, expected.bytes) << visible(result.standardOutput);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(file("out.dat"), WORKED_ROWS + WORKED_ROWS) << "rows appended, the file not emptied again";
}

// The second range, 6 to 6, yields one row: the first 77 bytes of the worked rows.
TEST_F(DialogueTest, SecondCalculationOnAnotherFileKeepsTheFirst) {
    auto result = run("n\nspectrum.dat\nfirst.dat\n6\n7\ny\ny\nspectrum.dat\nsecond.dat\n6\n6\ny\nn\n");
    EXPECT_EQ(result.exitStatus, 0) << visible(result.standardError);
    EXPECT_EQ(file("first.dat"), WORKED_ROWS);
    EXPECT_EQ(file("second.dat"), WORKED_ROWS.substr(0, 77));
}

// A falling range, 7 to 6, prints no rows and leaves the existing file untouched.
TEST_F(DialogueTest, EmptyRangeWritesNoRowAndKeepsAnExistingFile) {
    writeFile(folder + "/out.dat", "kept\r\n");
    auto result = run("n\nspectrum.dat\nout.dat\n7\n6\ny\nn\n");
    Console expected;
    expected.lines(INTRODUCTION).calculationStart("31").range("7.000000", "6.000000").closing("out.dat");
    EXPECT_EQ(result.standardOutput, expected.bytes) << visible(result.standardOutput);
    EXPECT_EQ(file("out.dat"), "kept\r\n");
}

// A count of zero, a count above 1000000 and a last energy above 500000 each repeat the input file
// question. Ranges starting at 0.4 or ending at 1E30 are echoed first and then refused.
TEST_F(DialogueTest, RefusedSpectraAndRangesAskAgain) {
    writeFile(folder + "/empty-count.dat", "0\n");
    writeFile(folder + "/too-many.dat", "1000001\n1.0 1.0\n");
    writeFile(folder + "/too-high.dat", "2\n1.0 1.0\n500001.0 1.0\n");
    auto result = run("n\nempty-count.dat\ntoo-many.dat\ntoo-high.dat\nspectrum.dat\nout.dat\n0.4\n7\ny\n6\n1E30\ny\n6\n6\ny\nn\n");
    const std::string askInput = "Please tell me the name of your input file:";
    Console expected;
    expected.lines(INTRODUCTION);
    expected.line(askInput).line("The input file must hold at least one entry.");
    expected.line(askInput).line("The input file holds more than 1000000 entries.");
    expected.line(askInput).line("The last energy of the input file must lie below 500001 eV.");
    expected.calculationStart("31");
    const std::string refusal = "The energies must lie between 0.5 and 500000 eV; please try again.";
    expected.range("4.000000E-01", "7.000000").line(refusal);
    expected.range("6.000000", "1.000000E+30").line(refusal);
    expected.range("6.000000", "6.000000");
    expected.line("      15.500000000000000       -1.386678572206372").closing("out.dat");
    EXPECT_EQ(result.standardOutput, expected.bytes) << visible(result.standardOutput);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitStatus, 0);
}

// The rows above grid point 2*T - 5 were never interpolated from the table:
// they would show zeros, or what an earlier, larger table left in storage.
TEST_F(DialogueTest, RangesAboveTheFilledGridAskAgain) {
    // T = 20: rows up to 35 are filled, the highest answer is 17.5.
    writeFile(folder + "/small.dat", "3\n5.0 1.0\n12.0 4.0\n20.0 3.0\n");
    // Two entries ending at 2.9 eV: too few for any filled row.
    writeFile(folder + "/tiny.dat", "2\n1.0 1.0\n2.9 1.0\n");
    // Four calculations: the worked spectrum, small.dat twice (rising, then falling past its
    // limit), and tiny.dat.
    auto result = run("n\nspectrum.dat\nout.dat\n6\n29\ny\n6\n28.5\ny\n"
                      "y\nsmall.dat\nsmall.out\n6\n18\ny\n17\n17.5\ny\n"
                      "y\nsmall.dat\nreversed.out\n30\n20\ny\n"
                      "y\ntiny.dat\ntiny.out\n1\n1\ny\n2\n1\ny\nn\n");
    // The limit message, with the highest allowed answer right-aligned in 15 characters like the
    // range echo.
    const auto askAgain = [](Console& console, const std::string& highest) -> Console& {
        return console.line("The highest energy this input file allows is")
            .line(std::string(15 - highest.size(), ' ') + highest)
            .line("please try again.");
    };
    // Only the prefix is compared exactly; the later calculations are located with `find`, since
    // only their own blocks are fixed here.
    Console expected;
    expected.lines(INTRODUCTION).calculationStart("31").range("6.000000", "29.000000");
    askAgain(expected, "28.500000").range("6.000000", "28.500000");
    const std::string& out = result.standardOutput;
    // ASSERT so that the checks below do not run on output that has already diverged.
    ASSERT_EQ(out.substr(0, expected.bytes.size()), expected.bytes) << visible(out);
    EXPECT_EQ(result.exitStatus, 0) << visible(result.standardError);

    // The first calculation reaches its last filled row, 57 (38.0 eV), and no further.
    const std::string first = file("out.dat");
    // 6 to 28.5 in 0.5 eV steps gives (28.5 - 6) / 0.5 + 1 = 46 rows of 77 bytes.
    EXPECT_EQ(first.size(), 46u * 77u);
    // The first 26 bytes of the last row are its energy field and the space that follows it.
    EXPECT_EQ(first.substr(first.size() - 77, 26), "       38.000000000000000 ");

    // After the larger table, a row the small one never filled is refused
    // all the same, and its last filled rows equal those of a fresh run.
    Console afterLarger;
    afterLarger.range("6.000000", "18.000000");
    askAgain(afterLarger, "17.500000").range("17.000000", "17.500000");
    EXPECT_NE(out.find(afterLarger.bytes), std::string::npos) << visible(out);
    // A fresh run in a separate folder gives the reference for small.out; both must match byte for
    // byte.
    const std::string fresh = testsupport::makeTempDir("dialogue-fresh");
    writeFile(fresh + "/small.dat", "3\n5.0 1.0\n12.0 4.0\n20.0 3.0\n");
    testsupport::RunOptions options;
    options.workingDirectory = fresh;
    options.standardInput = "n\nsmall.dat\nsmall.out\n17\n17.5\ny\nn\n";
    ASSERT_EQ(runProgram({testsupport::programPath()}, options).exitStatus, 0);
    EXPECT_EQ(file("small.out"), readFile(fresh + "/small.out"));
    // 17 to 17.5 gives two rows.
    EXPECT_EQ(file("small.out").size(), 2u * 77u);

    // A reversed range past the limit still writes no row and is not refused.
    Console reversed;
    // 30 to 20 lies above 17.5 but is falling, so it is accepted and the result file is created
    // empty.
    reversed.range("30.000000", "20.000000").closing("reversed.out");
    EXPECT_NE(out.find(reversed.bytes), std::string::npos) << visible(out);
    EXPECT_EQ(file("reversed.out"), "");

    // A table too short to fill any row refuses every rising range, and says
    // that a falling range, which writes no row, is the way on.
    Console tiny;
    // A rising range from tiny.dat is refused with its own message; the falling range 2 to 1 then
    // reaches the closing lines.
    tiny.range("1.000000", "1.000000")
        .line("This input file is too short to give any f` value;")
        .line("give the first energy above the second to go on to another file.")
        .range("2.000000", "1.000000")
        .closing("tiny.out");
    EXPECT_NE(out.find(tiny.bytes), std::string::npos) << visible(out);
}

// Every case first completes a worked calculation into out.dat, answers "y", and then fails in the
// second calculation with exit status 1.
TEST_F(DialogueTest, ErrorEndsCarryTheirReportAndKeepEarlierRows) {
    writeFile(folder + "/short.dat", "3\n5.0 1.0\n12.0 4.0\n");
    writeFile(folder + "/huge.dat", "2\n5.0 1e308\n12.0 -1e308\n");
    struct Case {
        std::string name, input, standardError;
    };
    const std::string first = "n\nspectrum.dat\nout.dat\n6\n7\ny\ny\n";
    // `report` builds the expected error text from the message prefix and the error number. The
    // quotes around the missing path do not appear in its report. The overflow case, values near
    // the largest double, has its own literal text.
    const Case cases[] = {
        {"missing directory", first + "'no/such/dir/spectrum.dat'\n",
         report("F6416: OPEN(no/such/dir/spectrum.dat)\r\n- ", textio::ErrorNumber::PATH_NOT_FOUND)},
        {"input ends before its count", first + "short.dat\n",
         report("F6501: READ(short.dat)\r\n- ", textio::ErrorNumber::END_OF_FILE)},
        {"console input ends", first + "spectrum.dat\nout.dat\n6\n",
         report("F6501: READ(CON)\r\n- ", textio::ErrorNumber::END_OF_FILE)},
        {"not a number", first + "spectrum.dat\nout.dat\nsix\n",
         report("F6103: READ(CON)\r\n- ", textio::ErrorNumber::INVALID_REAL)},
        {"overflow", first + "huge.dat\nout.dat\n", "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
    };
    // All cases share one folder; each run's first calculation replaces out.dat, so after every
    // case it holds one block of worked rows.
    for (const Case& c : cases) {
        auto result = run(c.input);
        EXPECT_EQ(result.standardError, c.standardError) << c.name << ": " << visible(result.standardError);
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(file("out.dat"), WORKED_ROWS) << c.name << ": the first calculation's rows stay";
    }
}

}  // namespace
