// Name preparation, connecting and disconnecting units, and the file-name question.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "textio/units.h"

using namespace textio;
using testsupport::expectCondition;

namespace {

struct NameCase {
    std::string given;
    std::string prepared;
    bool isDevice;
};

// Trimming comes first and classification works on the trimmed name. That is how "CON.txt" ends as
// the device "CON".
template <std::size_t N>
void expectPreparedNames(const NameCase (&cases)[N]) {
    for (const NameCase& c : cases) {
        PreparedName prepared;
        trimName(c.given.data(), static_cast<int>(c.given.size()), prepared);
        classifyDeviceName(prepared);
        EXPECT_EQ(std::string(prepared.view()), c.prepared) << "name [" << c.given << "]";
        EXPECT_EQ(prepared.isDevice, c.isDevice) << "name [" << c.given << "]";
    }
}

TEST(NamePreparation, TrimsAndRecognisesDevices) {
    // The table pins several rules. Only spaces are trimmed, so a tab keeps "\tcon" from being a
    // device. USER becomes CON. Some device names drop an extension (CON.txt, prn.txt, com2.out)
    // while err, line, user and lpt1 with an extension stay files. Any name containing a folder
    // separator or a second dot is a file. An empty or all-blank name prepares to "".
    const NameCase cases[] = {
        {"  data.dat  ", "data.dat", false},
        {"USER", "CON", true},
        {"user", "CON", true},
        {"con", "con", true},
        {"CON.txt", "CON", true},
        {"con.", "con", true},
        {"err", "err", true},
        {"ERR.", "ERR", true},
        {"err.txt", "err.txt", false},
        {"line.dat", "line.dat", false},
        {"user.x", "user.x", false},
        {"LINE", "LINE", true},
        {"prn.txt", "prn", true},
        {"nul", "nul", true},
        {"NUL.dat", "NUL", true},
        {"lpt1.out", "lpt1.out", false},
        {"lpt1", "lpt1", true},
        {"com2.out", "com2", true},
        {"com4", "com4", true},
        {"aux.x", "aux", true},
        {"lpt5", "lpt5", false},
        {"conx", "conx", false},
        {"dir/con", "dir/con", false},
        {"nul.d/out", "nul.d/out", false},
        {"con.x/out", "con.x/out", false},
        {"a.b/prn", "a.b/prn", false},
        {"x.y/aux", "x.y/aux", false},
        {"./nul", "./nul", false},
        {"a.b.con", "a.b.con", false},
        {"\tcon", "\tcon", false},
        {" \tname\t ", "\tname\t", false},
        {"      ", "", false},
        {"", "", false},
    };
    expectPreparedNames(cases);
}

TEST(NamePreparation, KeepsAtMost259Characters) {
    // A 300-character name is cut to the limit.
    std::string longName(300, 'a');
    PreparedName prepared;
    trimName(longName.data(), static_cast<int>(longName.size()), prepared);
    EXPECT_EQ(prepared.length, MAX_NAME_LENGTH);
    // Blanks beyond the 259th character do not count.
    std::string padded = std::string(259, 'b') + "   c";
    trimName(padded.data(), static_cast<int>(padded.size()), prepared);
    EXPECT_EQ(prepared.length, 259);
    // A negative length gives an empty name.
    trimName("abc", -5, prepared);
    EXPECT_EQ(prepared.length, 0);
}

class UnitsTest : public testsupport::TextIoTest {
protected:
    void SetUp() override {
        TextIoTest::SetUp();
        // Each test connects in a new folder of its own. The base class has already reset the
        // units and system calls.
        folder = testsupport::makeTempDir("units");
    }
    Condition tryConnect(std::int32_t unit, const std::string& name) {
        // The size is passed explicitly so zero bytes inside a name reach openUnit.
        return openUnit(unit, name.data(), static_cast<int>(name.size()));
    }
    void connect(std::int32_t unit, const std::string& name) { testsupport::expectNone(tryConnect(unit, name)); }
    // startOutput must come before appendToBuffer. The bytes stay buffered until a flush or close,
    // which the later tests count on when they check file contents.
    void bufferBytes(std::int32_t unit, const std::string& bytes) {
        Connection& connection = testsupport::connectionOf(unit, Direction::OUTPUT);
        testsupport::expectNone(startOutput(connection));
        testsupport::expectNone(
            appendToBuffer(connection, bytes.data(), static_cast<int>(bytes.size()), StatementKind::WRITE));
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

TEST_F(UnitsTest, MissingFileIsCreatedEmptyAndStartsInWriteMode) {
    // The blanks around the name are trimmed before the file is made. A file that did not exist
    // starts in write mode, since it has nothing to read.
    connect(1, "  " + path("new.dat") + "  ");
    ASSERT_TRUE(testsupport::fileExists(path("new.dat")));
    EXPECT_EQ(testsupport::readFile(path("new.dat")), "");
    Connection& connection = testsupport::connectionOf(1, Direction::INPUT);
    EXPECT_TRUE(connection.writeMode);
    EXPECT_EQ(connection.kind, ConnectionKind::SEQUENTIAL_FILE);
    EXPECT_EQ(connection.bufferSize, FILE_BUFFER_SIZE);
    EXPECT_EQ(connection.name(), path("new.dat"));
    EXPECT_EQ(connection.access, platform::Access::READWRITE);
}

TEST_F(UnitsTest, ExistingFileIsOpenedUnchangedUntilTheFirstOutput) {
    testsupport::writeFile(path("old.dat"), "old contents\r\n");
    connect(2, path("old.dat"));
    EXPECT_FALSE(testsupport::connectionOf(2, Direction::OUTPUT).writeMode);
    testsupport::expectNone(closeUnit(2));
    EXPECT_EQ(testsupport::readFile(path("old.dat")), "old contents\r\n");

    // The first output to an existing file replaces its old content. " new\r\n" is all that
    // remains of it.
    connect(2, path("old.dat"));
    bufferBytes(2, " new\r\n");
    testsupport::expectNone(closeUnit(2));
    EXPECT_EQ(testsupport::readFile(path("old.dat")), " new\r\n");
}

TEST_F(UnitsTest, FirstOutputCutsAtTheReadPosition) {
    testsupport::writeFile(path("mixed.dat"), "line one\nline two\n");
    connect(1, path("mixed.dat"));
    Connection& connection = testsupport::connectionOf(1, Direction::INPUT);
    testsupport::expectNone(startInput(connection));
    long n = readBlock(connection);
    // 18 bytes are "line one\n" (9) plus "line two\n" (9).
    ASSERT_EQ(n, 18);
    // Position 9 stands for the first record read. Output then cuts the file at byte 9 and adds
    // "new\n" there.
    connection.position = 9;  // the first record has been taken
    connection.end = static_cast<int>(n) - 1;
    bufferBytes(1, "new\n");
    testsupport::expectNone(closeUnit(1));
    EXPECT_EQ(testsupport::readFile(path("mixed.dat")), "line one\nnew\n");
}

TEST_F(UnitsTest, ReadOnlyFileFallsBackToReadAccess) {
    testsupport::writeFile(path("locked.dat"), "5\n");
    // The system refuses every open that asks for write access.
    static int (*systemOpen)(const char*, platform::Access, bool) = platform::systemCalls().open;
    platform::systemCalls().open = [](const char* name, platform::Access access, bool create) -> int {
        if (access != platform::Access::READ) return platform::failed(platform::Failure::ACCESS_DENIED);
        return systemOpen(name, access, create);
    };
    connect(1, path("locked.dat"));
    Connection& connection = testsupport::connectionOf(1, Direction::INPUT);
    EXPECT_EQ(connection.access, platform::Access::READ);
    EXPECT_EQ(readBlock(connection), 2);
    EXPECT_EQ(std::string(connection.buffer, 2), "5\n");
}

TEST_F(UnitsTest, OpenFailuresCarryTheirNumbers) {
    testsupport::writeFile(path("plain.dat"), "");
    // Every open now fails with too many open files, which gives number 6417. The real calls are
    // restored before the table below.
    platform::systemCalls().open = [](const char*, platform::Access, bool) -> int {
        return platform::failed(platform::Failure::TOO_MANY_OPEN_FILES);
    };
    auto tooMany = expectCondition(tryConnect(1, path("elsewhere.dat")));
    EXPECT_EQ(tooMany.number(), 6417);
    platform::restoreSystemCalls();

    struct FailureCase {
        std::string name;
        int number;
    };
    // A missing folder and a file used as a folder both give 6416. A folder gives 6414 and an
    // over-long name 6412. Each failure must leave the first table entry free.
    const FailureCase cases[] = {
        {path("missing/dir/spectrum.dat"), 6416},
        {path("plain.dat") + "/below", 6416},  // a file used as a directory
        {folder, 6414},                        // a directory holds no records
        {std::string(258, 'n'), 6412},         // a name longer than the system allows
    };
    for (const FailureCase& c : cases) {
        auto raised = expectCondition(tryConnect(1, c.name));
        EXPECT_EQ(raised.number(), c.number) << c.name;
        EXPECT_EQ(raised.kind(), StatementKind::OPEN) << c.name;
        EXPECT_EQ(raised.name(), c.name) << c.name;
        EXPECT_EQ(unitTable().unit[0], FREE_UNIT) << "a failed connect makes no connection";
    }
}

TEST_F(UnitsTest, ZeroByteInNameFailsWithoutOpeningThePrefix) {
    // The prefix before the zero byte names a file that could be created, but the whole name is
    // refused with 6412 and no file appears.
    std::string name = path("prefix") + std::string(1, '\0') + "rest";
    auto raised = expectCondition(tryConnect(1, name));
    EXPECT_EQ(raised.number(), 6412);
    EXPECT_FALSE(testsupport::fileExists(path("prefix")));
    // The variable of zero bytes that a null reply leaves behind.
    auto zeros = expectCondition(tryConnect(1, std::string(60, '\0')));
    EXPECT_EQ(zeros.number(), 6412);
}

TEST_F(UnitsTest, ZeroByteNameIsRefusedEvenWhenTheBytesBeforeItNameAConnectedFile) {
    connect(2, path("rows.dat"));
    bufferBytes(2, " row\r\n");
    const std::string withZero = path("rows.dat") + std::string(1, '\0') + "x";
    // Unit 2 again: not taken for the connected file, which stays connected.
    auto again = expectCondition(tryConnect(2, withZero));
    EXPECT_EQ(again.number(), 6412);
    EXPECT_EQ(again.name(), withZero);
    // Another unit: not a conflict with unit 2, an invalid name.
    auto other = expectCondition(tryConnect(1, withZero));
    EXPECT_EQ(other.number(), 6412);
    EXPECT_EQ(testsupport::connectionOf(2, Direction::OUTPUT).position, 6);
    testsupport::expectNone(closeUnit(2));
    EXPECT_EQ(testsupport::readFile(path("rows.dat")), " row\r\n");
}

TEST_F(UnitsTest, SameFileAgainKeepsConnectionAndPosition) {
    // Working in the folder lets "rows.dat" and "./rows.dat" name the same file as the absolute
    // path.
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    connect(2, "rows.dat");
    bufferBytes(2, " first\r\n");
    Connection* before = &testsupport::connectionOf(2, Direction::OUTPUT);
    connect(2, path("rows.dat"));  // the same file by its absolute name
    connect(2, "./rows.dat");
    EXPECT_EQ(&testsupport::connectionOf(2, Direction::OUTPUT), before);
    // 8 is the length of " first\r\n". Reconnecting the same file neither flushed nor reset the
    // buffer.
    EXPECT_EQ(before->position, 8);
    bufferBytes(2, " second\r\n");
    testsupport::expectNone(closeUnit(2));
    EXPECT_EQ(testsupport::readFile(path("rows.dat")), " first\r\n second\r\n");
    // The working folder is put back so later tests do not resolve relative names in this one.
    ASSERT_EQ(::chdir(KKF_BINARY_DIR), 0);
}

TEST_F(UnitsTest, AnotherNameDisconnectsAndKeepsTheOldFile) {
    connect(2, path("a.dat"));
    bufferBytes(2, " a rows\r\n");
    // Connecting unit 2 to another name disconnects it from a.dat, writes out its buffered bytes
    // and creates b.dat.
    connect(2, path("b.dat"));
    EXPECT_EQ(testsupport::readFile(path("a.dat")), " a rows\r\n");
    EXPECT_EQ(testsupport::connectionOf(2, Direction::OUTPUT).name(), path("b.dat"));
    EXPECT_TRUE(testsupport::fileExists(path("b.dat")));
}

// A file already connected to another unit is refused with 6413. Several units may connect nul,
// but only one may connect err.
TEST_F(UnitsTest, NameConnectedToAnotherUnitIsRefusedExceptNul) {
    connect(2, path("shared.dat"));
    auto raised = expectCondition(tryConnect(1, path("shared.dat")));
    EXPECT_EQ(raised.number(), 6413);
    EXPECT_EQ(raised.kind(), StatementKind::OPEN);
    EXPECT_EQ(raised.name(), path("shared.dat"));

    connect(3, "nul");
    connect(4, "NUL");
    EXPECT_EQ(testsupport::connectionOf(4, Direction::OUTPUT).kind, ConnectionKind::DEVICE);
    connect(5, "err");
    auto device = expectCondition(tryConnect(6, "ERR"));
    EXPECT_EQ(device.number(), 6413);
}

// Two file systems may number their files alike: a name is the connected
// file only on the same device with the same inode (or the same volume and
// file index). Every name and handle here has file number 7; the names
// with "other" in them lie on a second file system.
int identifyNameByFileSystem(const char* name, platform::FileIdentity& identity) {
    // Names containing "other" report device 2 and all other names device 1. Every name has file
    // number 7.
    identity = {std::strstr(name, "other") != nullptr ? 2u : 1u, 7u};
    return 0;
}
int identifyHandleOnFirst(int, platform::FileIdentity& identity) {
    // Every handle reports device 1, file number 7, the same identity as any name without "other".
    identity = {1u, 7u};
    return 0;
}

TEST_F(UnitsTest, SameFileNeedsTheSameDeviceAsWellAsTheSameNumber) {
    connect(2, path("rows.dat"));
    bufferBytes(2, " row\r\n");
    platform::systemCalls().identifyName = identifyNameByFileSystem;
    platform::systemCalls().identifyHandle = identifyHandleOnFirst;
    // Same device, same number: the file unit 2 has.
    EXPECT_EQ(expectCondition(tryConnect(1, path("alias.dat"))).number(), 6413);
    connect(2, path("alias.dat"));
    EXPECT_EQ(testsupport::connectionOf(2, Direction::OUTPUT).name(), path("rows.dat")) << "kept the connection";
    // Same number on another device: another file, for unit 1 and unit 2 alike.
    connect(1, path("other.dat"));
    EXPECT_EQ(testsupport::connectionOf(1, Direction::OUTPUT).name(), path("other.dat"));
    testsupport::expectNone(closeUnit(1));
    // other-rows.dat lies on device 2, so unit 2 leaves rows.dat, which writes out " row\r\n", and
    // connects anew.
    connect(2, path("other-rows.dat"));
    EXPECT_EQ(testsupport::connectionOf(2, Direction::OUTPUT).name(), path("other-rows.dat")) << "a new connection";
    platform::restoreSystemCalls();
    EXPECT_EQ(testsupport::readFile(path("rows.dat")), " row\r\n") << "written out when unit 2 left it";
}

TEST_F(UnitsTest, SixtySecondConnectionIsRefusedAndCreatesNothing) {
    // Units 1 up to MAX_CONNECTED_UNITS, connected in order, fill every entry of the table.
    for (int unit = 1; unit <= MAX_CONNECTED_UNITS; ++unit) connect(unit, "NUL");
    auto raised = expectCondition(tryConnect(100, path("one-too-many.dat")));
    EXPECT_EQ(raised.number(), 6418);
    EXPECT_FALSE(testsupport::fileExists(path("one-too-many.dat")));
    // Unit 7 was connected seventh and sits in entry 6. Closing it frees the entry that unit 100
    // takes next.
    testsupport::expectNone(closeUnit(7));
    connect(100, path("one-too-many.dat"));
    EXPECT_EQ(unitTable().unit[6], 100) << "a new connection takes the first free entry";
}

TEST_F(UnitsTest, CloseOfUnconnectedUnitDoesNothing) {
    connect(2, path("kept.dat"));
    // Closing an unconnected or negative unit, or closing a unit twice, returns no condition and
    // changes nothing.
    testsupport::expectNone(closeUnit(1));
    testsupport::expectNone(closeUnit(-7));
    EXPECT_EQ(unitTable().unit[0], 2);
    testsupport::expectNone(closeUnit(2));
    testsupport::expectNone(closeUnit(2));
    EXPECT_EQ(unitTable().unit[0], FREE_UNIT);
}

TEST_F(UnitsTest, CloseWithDeleteRemovesTheFile) {
    connect(2, path("scratch.dat"));
    bufferBytes(2, " unwritten\r\n");
    // With DELETE, the file is removed at close, although its bytes were still only buffered.
    testsupport::expectNone(closeUnit(2, Disposition::DELETE));
    EXPECT_FALSE(testsupport::fileExists(path("scratch.dat")));
}

TEST_F(UnitsTest, DeviceNamesConnectToDevices) {
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    // con.txt drops its extension and connects to the console in both directions. err.txt keeps it
    // and becomes an ordinary file in the folder. NUL becomes a device with the device buffer and
    // no file.
    connect(1, "con.txt");
    connect(2, "err.txt");
    connect(3, "NUL");
    EXPECT_EQ(&testsupport::connectionOf(1, Direction::OUTPUT), &consoleConnection(Direction::OUTPUT));
    EXPECT_EQ(&testsupport::connectionOf(1, Direction::INPUT), &consoleConnection(Direction::INPUT));
    EXPECT_TRUE(testsupport::fileExists(path("err.txt")));
    EXPECT_EQ(testsupport::connectionOf(2, Direction::OUTPUT).kind, ConnectionKind::SEQUENTIAL_FILE);
    EXPECT_EQ(testsupport::connectionOf(3, Direction::OUTPUT).bufferSize, DEVICE_BUFFER_SIZE);
    EXPECT_FALSE(testsupport::fileExists(path("NUL")));
    ASSERT_EQ(::chdir(KKF_BINARY_DIR), 0);
}

TEST_F(UnitsTest, ConsoleUnitsNeedNoConnect) {
    // Units CONSOLE_UNIT, 5 and 6 reach the console connections without taking a table entry.
    EXPECT_EQ(&testsupport::connectionOf(CONSOLE_UNIT, Direction::INPUT), &consoleConnection(Direction::INPUT));
    EXPECT_EQ(&testsupport::connectionOf(5, Direction::INPUT), &consoleConnection(Direction::INPUT));
    EXPECT_EQ(&testsupport::connectionOf(6, Direction::OUTPUT), &consoleConnection(Direction::OUTPUT));
    EXPECT_EQ(consoleConnection(Direction::OUTPUT).name(), "CON");
    EXPECT_EQ(unitTable().unit[0], FREE_UNIT);
}

TEST_F(UnitsTest, BlankNamesTakeTheCommandLineArgumentsInTurn) {
    std::string first = path("first.dat"), second = "  " + path("second.dat") + " ";
    char* arguments[] = {const_cast<char*>("kkfprime"), first.data(), second.data()};
    // Arguments 1 and 2 become the names for blank connects, in order. The blanks around the
    // second argument are trimmed.
    resetUnits(3, arguments);
    connect(1, "   ");
    connect(2, "");
    EXPECT_EQ(testsupport::connectionOf(1, Direction::INPUT).name(), path("first.dat"));
    EXPECT_EQ(testsupport::connectionOf(2, Direction::INPUT).name(), path("second.dat"));
}

TEST(ConsoleConnections, SharedOnlyWhenBothStreamsAreTerminals) {
    struct Case {
        bool inputTerminal, outputTerminal;
        std::string expected;
    };
    const Case cases[] = {{true, true, "shared"}, {true, false, "separate"}, {false, true, "separate"},
                          {false, false, "separate"}};
    testsupport::SkippedCases skipped;
    for (const Case& c : cases) {
        // std::to_string of a bool gives "1" or "0", so the labels run "11", "10", "01" and "00".
        const std::string label = std::to_string(c.inputTerminal) + std::to_string(c.outputTerminal);
        const bool terminal = c.inputTerminal || c.outputTerminal;
        // Cases without a terminal always run. Cases with a terminal are noted and passed over
        // where no pseudo-terminal can be opened.
        if (skipped.missing(!terminal || testsupport::terminalAvailable(), label, testsupport::NO_TERMINAL)) continue;
        testsupport::RunOptions options;
        options.inputIsTerminal = c.inputTerminal;
        options.outputIsTerminal = c.outputTerminal;
        auto result = testsupport::runProgram({testsupport::driverPath("textio_driver"), "console"}, options);
        EXPECT_EQ(result.standardOutput, c.expected) << label;
        EXPECT_EQ(result.exitStatus, 0);
    }
    if (skipped.any()) GTEST_SKIP() << skipped.message();
}

TEST(AskFileName, ArgumentsFirstThenThePromptUntilANonBlankLine) {
    // The prompt is written once for each blank line or blank argument before a name is accepted.
    const std::string prompt = "File name missing or blank - please enter file name\r\nUNIT 1? ";
    struct Case {
        std::string label;
        std::vector<std::string> arguments;
        std::string input, output, created;
    };
    // Each case expects the prompts, then the accepted name in brackets, then a file of that name
    // in its working folder. Bytes after the accepted line are never read. A last line without a
    // line end still counts as the answer.
    const Case cases[] = {
        {"prompt again on blank lines", {}, "\n   \r\n  answer.dat  \nnot read\n", prompt + prompt + prompt + "[answer.dat]",
         "answer.dat"},
        {"an argument before the prompt", {"given.dat"}, "typed.dat\n", "[given.dat]", "given.dat"},
        {"a blank argument, then the prompt", {"  "}, "typed.dat\n", prompt + "[typed.dat]", "typed.dat"},
        {"a last line without line end", {}, "  \nlast.dat", prompt + prompt + "[last.dat]", "last.dat"},
    };
    for (const Case& c : cases) {
        // A folder per case keeps the created files apart, so each check sees only its own case's
        // file.
        std::string folder = testsupport::makeTempDir("ask");
        testsupport::RunOptions options;
        options.workingDirectory = folder;
        options.standardInput = c.input;
        std::vector<std::string> argv{testsupport::driverPath("textio_driver"), "ask"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        auto result = testsupport::runProgram(argv, options);
        EXPECT_EQ(result.standardOutput, c.output) << c.label << ": " << testsupport::visible(result.standardOutput);
        EXPECT_EQ(result.standardError, "") << c.label;
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_TRUE(testsupport::fileExists(folder + "/" + c.created)) << c.label;
    }
}

TEST(AskFileName, EndOfInputIsAnEndOfFileReport) {
    testsupport::RunOptions options;
    // One blank line is answered by a prompt, and the end of input that follows it ends the
    // program. It reports F6501 on OPEN and exits with status 1.
    options.standardInput = "  \n";
    auto result = testsupport::runProgram({testsupport::driverPath("textio_driver"), "ask"}, options);
    EXPECT_EQ(result.standardError,
              "\r\nrun-time error F6501: OPEN()\r\n- " + std::string(errorMessage(ErrorNumber::END_OF_FILE)) + "\r\n");
    EXPECT_EQ(result.exitStatus, 1);
}

#ifdef _WIN32
// On Windows a backslash and a drive's colon separate folders too.
TEST(NamePreparation, WindowsFolderSeparatorsMakeAFile) {
    // A backslash or drive colon before a device name makes it a file, while "prn.txt" still drops
    // its extension.
    const NameCase cases[] = {
        {"dir\\con", "dir\\con", false},
        {"nul.d\\out", "nul.d\\out", false},
        {"c:nul.x", "c:nul.x", false},
        {"prn.txt", "prn", true},
    };
    expectPreparedNames(cases);
}

std::string withBackslashes(std::string name) {
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    return name;
}

// Volume serial number and file index: any form of the name is the file.
TEST_F(UnitsTest, WindowsFormsOfOneNameAreOneFile) {
    // The sub folder must exist for "sub/../rows.dat" to resolve to rows.dat.
    ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
    connect(2, path("rows.dat"));
    bufferBytes(2, " one\r\n");
    for (const std::string& name : {path("ROWS.DAT"), withBackslashes(path("Rows.dat")), path("sub/../rows.dat")}) {
        connect(2, name);
        EXPECT_EQ(testsupport::connectionOf(2, Direction::OUTPUT).name(), path("rows.dat"))
            << name << " kept the connection";
    }
    bufferBytes(2, " two\r\n");
    // Another unit is refused with 6413 for a name that differs from unit 2's only in letter case.
    auto raised = expectCondition(tryConnect(1, path("ROWS.dat")));
    EXPECT_EQ(raised.number(), 6413);
    testsupport::expectNone(closeUnit(2));
    EXPECT_EQ(testsupport::readFile(path("rows.dat")), " one\r\n two\r\n");
}

// Shared for reading, writing and deleting: others may rename or remove a
// connected file.
TEST_F(UnitsTest, WindowsConnectedFileIsSharedWithOtherPrograms) {
    connect(2, path("shared.dat"));
    bufferBytes(2, " row\r\n");
    // The flush puts the bytes in the file before it is read from outside the unit.
    testsupport::expectNone(flushBuffer(testsupport::connectionOf(2, Direction::OUTPUT), StatementKind::WRITE));
    EXPECT_EQ(testsupport::readFile(path("shared.dat")), " row\r\n");
    std::error_code error;
    // The connected file can be renamed and then removed by other code, and the unit's close still
    // returns no condition.
    std::filesystem::rename(path("shared.dat"), path("moved.dat"), error);
    EXPECT_FALSE(error) << "rename: " << error.message();
    EXPECT_TRUE(std::filesystem::remove(path("moved.dat"), error)) << "remove: " << error.message();
    testsupport::expectNone(closeUnit(2));
}

// NUL is the system's null device: a character device, but no console.
TEST_F(UnitsTest, WindowsNulIsTheNullDevice) {
    // "nul.dat" drops its extension and connects to the null device, named "nul", which is not a
    // terminal.
    connect(2, "nul.dat");
    Connection& connection = testsupport::connectionOf(2, Direction::OUTPUT);
    EXPECT_EQ(connection.kind, ConnectionKind::DEVICE);
    EXPECT_EQ(connection.name(), "nul");
    EXPECT_FALSE(platform::isTerminal(connection.handle));
    bufferBytes(2, " lost\r\n");
    testsupport::expectNone(closeUnit(2));
    // Output to the device leaves no file named nul.dat behind in the working folder.
    EXPECT_FALSE(testsupport::fileExists("nul.dat"));
}
#endif

}  // namespace
