// Floating-point faults found through the exception flags: checked replays in-process, and the MATH report of the whole program with and without armed traps.
#include <cfenv>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/calculations.h"
#include "textio/float_checks.h"
#include "textio/float_mode.h"

namespace {

using textio::CheckedReal;

class CheckedReplay : public testsupport::TextIoTest {
protected:
    void TearDown() override {
        textio::clearTrappedFlags();
        testsupport::TextIoTest::TearDown();
    }
};

// Each sequence of operations reports its first faulting one, as a trap would.
TEST_F(CheckedReplay, ReportsTheFirstFaultingOperation) {
    textio::FloatingPointScope untrapped;
    const double huge = std::numeric_limits<double>::max();
    struct Case {
        const char* what;
        CheckedReal (*compute)(CheckedReal huge);
        int number;  // 0: no report
    };
    const Case cases[] = {
        {"clean operations", [](CheckedReal h) { return (h / CheckedReal(4.0)) * CheckedReal(2.0) - h; }, 0},
        {"underflow and inexact are not reported",
         [](CheckedReal h) { return CheckedReal(1.0) / h / h + CheckedReal(1.0) / CheckedReal(3.0); }, 0},
        {"overflow", [](CheckedReal h) { return h * CheckedReal(2.0); }, 6104},
        {"overflow, then infinity minus infinity",
         [](CheckedReal h) { return h * CheckedReal(2.0) - h * CheckedReal(4.0); }, 6104},
        {"division by zero, then zero times infinity",
         [](CheckedReal h) { return (h / CheckedReal(0.0)) * CheckedReal(0.0); }, 6103},
        {"zero by zero, then an overflow",
         [](CheckedReal h) {
             const CheckedReal nan = CheckedReal(0.0) / CheckedReal(0.0);
             return nan + h * h;
         },
         6101},
    };
    for (const Case& c : cases) {
        textio::clearTrappedFlags();
        if (c.number == 0) {
            const CheckedReal result = c.compute(CheckedReal(huge));
            EXPECT_FALSE(textio::trappedFlagsRaised()) << c.what;
            (void)result;
            continue;
        }
        const textio::Condition raised =
            testsupport::expectCondition(textio::firstFaultOf([&] { c.compute(CheckedReal(huge)); }));
        EXPECT_EQ(raised.letter(), 'M') << c.what;
        EXPECT_EQ(raised.number(), c.number) << c.what;
        EXPECT_EQ(raised.kind(), textio::StatementKind::MATH) << c.what;
    }
}

// Where no exception flags are kept (WebAssembly), each operation's kind is told from its operands and
// result: for every pair of these operands and each operation, that rule names the kind the flags raise here.
TEST_F(CheckedReplay, KindFromTheValuesIsTheKindOfTheFlags) {
    textio::FloatingPointScope untrapped;
    const double inf = std::numeric_limits<double>::infinity();
    const double huge = std::numeric_limits<double>::max();
    const double operands[] = {0.0, -0.0, 1.0, -3.0, 0.5, 0x1p-1074, 0x1p-1022, 1e300, -1e300, huge, -huge,
                               inf, -inf, std::numeric_limits<double>::quiet_NaN()};
    const char* const names[] = {"+", "-", "*", "/"};
    for (double a : operands) {
        for (double b : operands) {
            for (int op = 0; op < 4; ++op) {
                volatile double x = a;
                volatile double y = b;
                textio::clearTrappedFlags();
                volatile double result = op == 0 ? x + y : op == 1 ? x - y : op == 2 ? x * y : x / y;
                textio::FloatingPointKind fromFlags{};
                const bool flagged = textio::trappedKindFromFlags(std::fetestexcept(FE_ALL_EXCEPT), fromFlags);
                textio::FloatingPointKind fromValues{};
                const bool found = textio::trappedKindFromValues(a, b, result, op == 3, fromValues);
                EXPECT_EQ(found, flagged) << a << ' ' << names[op] << ' ' << b;
                if (found && flagged) {
                    EXPECT_EQ(fromValues, fromFlags) << a << ' ' << names[op] << ' ' << b;
                }
            }
        }
    }
}

TEST_F(CheckedReplay, GivesThePlainBits) {
    textio::FloatingPointScope untrapped;
    const double a = 0.1, b = 3.0, c = 1e-300;
    const double plain = ((a / b) * c + a) - b;
    const CheckedReal checked = ((CheckedReal(a) / CheckedReal(b)) * CheckedReal(c) + CheckedReal(a)) - CheckedReal(b);
    EXPECT_EQ(testsupport::bits(checked.value()), testsupport::bits(plain));
}

TEST_F(CheckedReplay, ScopeMasksTrapsClearsFlagsAndGivesTheEnvironmentBack) {
    std::feraiseexcept(FE_OVERFLOW);
    std::fesetround(FE_UPWARD);
    {
        textio::FloatingPointScope scope;
        EXPECT_FALSE(textio::trappedFlagsRaised());
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        volatile double huge = std::numeric_limits<double>::max();
        volatile double doubled = huge * 2.0;  // masked: an infinity and a flag, no trap
        (void)doubled;
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    }
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    std::fesetround(FE_TONEAREST);
}

TEST_F(CheckedReplay, ScopeKeepsSubnormalsForAHostThatFlushesThem) {
    textio::FloatingPointScope host;  // gives the test runner its own modes back
    textio::flushSubnormalsForTesting();
    if (!textio::subnormalsFlushed()) GTEST_SKIP() << "this processor has no flush-to-zero mode";
    volatile double tiny = 0x1p-1070;
    {
        textio::FloatingPointScope scope;
        EXPECT_FALSE(textio::subnormalsFlushed());
        volatile double half = tiny * 0.5;
        EXPECT_EQ(half, 0x1p-1071);
    }
    EXPECT_TRUE(textio::subnormalsFlushed()) << "the host's mode comes back";
}

// ---- The whole program ------------------------------------------------------

const std::string WORKED_SPECTRUM = "5\n5.0 1.0\n12.0 4.0\n20.0 3.0\n26.0 2.5\n31.0 2.5\n";
const std::string WORKED_ROWS =
    "       15.500000000000000       -1.386678572206372        3.562500000000000\r\n"
    "       16.000000000000000       -1.227303805657467        3.500000000000000\r\n"
    "       16.500000000000000       -1.081452285856236        3.437500000000000\r\n";
const std::string OVERFLOW_REPORT = "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";

struct MathCase {
    const char* what;
    std::string spectrum;
    std::string range;  // the two answers, or "" when the fault comes before the range is asked
    int rowsBeforeFault;
    std::string report;
};

// Each fault comes in a second calculation, after the worked example was
// written to the same result file, whose rows must stay.
const MathCase MATH_CASES[] = {
    // Row 1 has one singular step, whose term overflows and stands alone.
    {"an overflow at the first row", "2\n5 1E308\n40 1E308\n", "0.5\n1\n", 0, OVERFLOW_REPORT},
    {"an overflow in the middle of a range", "3\n5 1\n20 1\n40 1E305\n", "6\n15\n", 10, OVERFLOW_REPORT},
    {"an overflow in the interpolation", "3\n5 1\n12 1.5E308\n20 -1.5E308\n", "", 0, OVERFLOW_REPORT},
    // Row 12's first singular step overflows to minus infinity, its second
    // to plus infinity, and their sum is invalid: the overflow came first.
    {"an overflow followed by an invalid operation in one row", "2\n5 1E308\n40 1E308\n", "6\n7\n", 0,
     OVERFLOW_REPORT},
};

struct ProgramRun {
    testsupport::RunResult result;
    std::string resultFile;
};

ProgramRun runSession(const std::string& program, const MathCase& c, const std::string& input) {
    const std::string folder = testsupport::makeTempDir("math");
    testsupport::writeFile(folder + "/spectrum.dat", WORKED_SPECTRUM);
    testsupport::writeFile(folder + "/fault.dat", c.spectrum);
    testsupport::RunOptions options;
    options.workingDirectory = folder;
    options.standardInput = input;
    ProgramRun run{testsupport::runProgram({program}, options), ""};
    run.resultFile = testsupport::readFile(folder + "/out.dat");
    return run;
}

std::size_t countLines(const std::string& bytes) {
    std::size_t lines = 0;
    for (char ch : bytes) lines += ch == '\n';
    return lines;
}

// The program with its traps armed (where the processor can trap), the same
// program with none armed, and the plain loop, must all end alike.
TEST(MathReport, SameReportAndRowsWithAndWithoutTraps) {
    const std::vector<std::string> programs = {testsupport::programPath(),
                                               testsupport::driverPath("untrapped_kkfprime"),
                                               testsupport::driverPath("plain_kkfprime")};
    for (const MathCase& c : MATH_CASES) {
        const std::string input =
            "n\nspectrum.dat\nout.dat\n6\n7\ny\ny\nfault.dat\nout.dat\n" + c.range + (c.range.empty() ? "" : "y\n") + "n\n";
        const ProgramRun trapped = runSession(programs[0], c, input);
        EXPECT_EQ(trapped.result.standardError, c.report) << c.what << ": " << testsupport::visible(trapped.result.standardError);
        EXPECT_EQ(trapped.result.exitStatus, 1) << c.what;
        ASSERT_EQ(trapped.resultFile.substr(0, WORKED_ROWS.size()), WORKED_ROWS) << c.what << ": earlier rows kept";
        const std::string faultRows = trapped.resultFile.substr(WORKED_ROWS.size());
        EXPECT_EQ(faultRows.size(), 77u * static_cast<std::size_t>(c.rowsBeforeFault)) << c.what;
        // The console ends with the rows of the faulting calculation (energy and f').
        const std::string& console = trapped.result.standardOutput;
        if (!c.range.empty()) {
            const std::size_t echo = console.rfind("if you are happy with these values type");
            ASSERT_NE(echo, std::string::npos) << c.what;
            EXPECT_EQ(countLines(console.substr(echo)), 1u + static_cast<std::size_t>(c.rowsBeforeFault)) << c.what;
        } else {
            EXPECT_NE(console.rfind("in 0.5 eV steps....\r\n"), std::string::npos) << c.what;
            EXPECT_EQ(console.substr(console.size() - 21), "in 0.5 eV steps....\r\n") << c.what;
        }

        for (std::size_t p = 1; p < programs.size(); ++p) {
            const ProgramRun other = runSession(programs[p], c, input);
            EXPECT_EQ(other.result.standardOutput, trapped.result.standardOutput) << c.what << ", " << programs[p];
            EXPECT_EQ(other.result.standardError, trapped.result.standardError) << c.what << ", " << programs[p];
            EXPECT_EQ(other.result.exitStatus, trapped.result.exitStatus) << c.what << ", " << programs[p];
            EXPECT_EQ(other.resultFile, trapped.resultFile) << c.what << ", " << programs[p];
        }

        // The rows before the fault are the rows of a clean run that stops just before it.
        if (c.rowsBeforeFault > 0) {
            const int lastClean = 12 + c.rowsBeforeFault - 1;  // the ranges start at 6 eV, row 12
            const std::string cleanInput = "n\nspectrum.dat\nout.dat\n6\n7\ny\ny\nfault.dat\nout.dat\n6\n" +
                                           std::to_string(lastClean / 2) + (lastClean % 2 ? ".5" : "") + "\ny\nn\n";
            const ProgramRun clean = runSession(programs[0], c, cleanInput);
            EXPECT_EQ(clean.result.exitStatus, 0) << c.what;
            EXPECT_EQ(clean.resultFile, trapped.resultFile) << c.what;
        }
    }
}

}  // namespace
