// The report frame on standard error, the exit status and the exit processing.
#include <string>
#include <vector>

#include "support/test_support.h"
#include "textio/errors.h"

using namespace textio;

namespace {

using testsupport::report;

// Runs textio_driver with the scenario's arguments in folder and returns its status and both
// output streams.
testsupport::RunResult runScenario(const std::vector<std::string>& arguments, const std::string& folder = "") {
    std::vector<std::string> argv{testsupport::driverPath("textio_driver")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::RunOptions options;
    options.workingDirectory = folder;
    return testsupport::runProgram(argv, options);
}

TEST(Report, FrameOfEachStatementKind) {
    std::string folder = testsupport::makeTempDir("report");
    struct Case {
        std::vector<std::string> arguments;
        std::string standardError;
    };
    // The floating-point reports share this head; the two digits after it are 03 for divide by
    // zero, 04 for overflow and 01 for invalid.
    const std::string mathHead = "\r\nrun-time error M61";
    // The open case's path is padded with spaces that the report leaves out, and flags reports
    // overflow just as overflow does.
    const Case cases[] = {
        {{"open", "   missing/dir/spectrum.dat  "},
         report("F6416: OPEN(missing/dir/spectrum.dat)\r\n- ", ErrorNumber::PATH_NOT_FOUND)},
        {{"read-report"}, report("F6501: READ(spectrum.dat)\r\n- ", ErrorNumber::END_OF_FILE)},
        {{"write-fails", "/dev/full"}, report("F6422: WRITE(/dev/full)\r\n- ", ErrorNumber::NO_SPACE_LEFT)},
        {{"close-fails", "/dev/full"}, report("F6422: CLOSE(/dev/full)\r\n- ", ErrorNumber::NO_SPACE_LEFT)},
        {{"none-report"}, report("F6314\r\n- ", ErrorNumber::UNIT_NUMBER_OUT_OF_RANGE)},
        {{"divide"}, mathHead + "03: MATH\r\n- floating-point error: divide by zero\r\n"},
        {{"overflow"}, mathHead + "04: MATH\r\n- floating-point error: overflow\r\n"},
        {{"invalid"}, mathHead + "01: MATH\r\n- floating-point error: invalid\r\n"},
        {{"flags"}, mathHead + "04: MATH\r\n- floating-point error: overflow\r\n"},
    };
    // Collects the cases whose device or traps the host lacks; the others still run, and the skip
    // is reported once at the end.
    testsupport::SkippedCases skipped;
    for (const Case& c : cases) {
        // Only cases writing to /dev/full need that device.
        const bool full = c.arguments.size() > 1 && c.arguments[1] == "/dev/full";
        if (skipped.missing(!full || testsupport::fullDeviceAvailable(), c.arguments[0], testsupport::NO_FULL_DEVICE)) {
            continue;
        }
        // These three need floating-point traps; flags does not.
        const bool trapped = c.arguments[0] == "divide" || c.arguments[0] == "overflow" || c.arguments[0] == "invalid";
        if (skipped.missing(!trapped || testsupport::floatingPointTrapsAvailable(), c.arguments[0],
                            testsupport::NO_TRAPS)) {
            continue;
        }
        auto result = runScenario(c.arguments, folder);
        // visible() shows the CR and LF characters in the message.
        EXPECT_EQ(result.standardError, c.standardError)
            << c.arguments[0] << ": got " << testsupport::visible(result.standardError);
        // A report goes to standard error only, and the status is 1.
        EXPECT_EQ(result.standardOutput, "") << c.arguments[0];
        EXPECT_EQ(result.exitStatus, 1) << c.arguments[0];
    }
    if (skipped.any()) GTEST_SKIP() << skipped.message();
}

TEST(Report, OutputWrittenBeforeTheErrorIsInTheFile) {
    std::string folder = testsupport::makeTempDir("report");
    auto result = runScenario({"rows-then-error", folder + "/rows.dat"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, report("F6103: READ(CON)\r\n- ", ErrorNumber::INVALID_REAL));
    // The rows written before the read error reach the file, with CR LF line ends.
    EXPECT_EQ(testsupport::readFile(folder + "/rows.dat"), " row one\r\n row two\r\n");
}

TEST(ExitProcessing, FailureAtTheNormalEndIsOneReportAndStatusOne) {
    if (!testsupport::fullDeviceAvailable()) GTEST_SKIP() << testsupport::NO_FULL_DEVICE;
    std::string folder = testsupport::makeTempDir("report");
    auto result = runScenario({"exit-fails", "/dev/full", folder + "/later.dat"});
    // Closing /dev/full at the normal end fails, giving exactly one report.
    EXPECT_EQ(result.standardError, report("F6422: CLOSE(/dev/full)\r\n- ", ErrorNumber::NO_SPACE_LEFT));
    EXPECT_EQ(result.exitStatus, 1) << "rows that could not be written are no success";
}

TEST(ExitProcessing, PendingConsoleLineGetsItsLineEnd) {
    auto result = runScenario({"pending-line-end"});
    // A console line left without its end gets CR LF at exit, with status 0 and nothing on
    // standard error.
    EXPECT_EQ(result.standardOutput, "prompt\r\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Messages, EveryNumberHasOneLine) {
    // Every number from 6000 to 6999 needs a non-empty message without CR or LF, so it fits on one
    // line of the report frame.
    for (int number = 6000; number < 7000; ++number) {
        std::string_view message = errorMessage(static_cast<ErrorNumber>(number));
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string_view::npos) << number;
    }
}

}  // namespace
