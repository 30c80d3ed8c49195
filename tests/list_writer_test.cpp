// Tests of list-directed output: fields, records and line ends on files and the console, and their failures.
#include "textio/list_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "textio/errors.h"
#include "textio/list_reader.h"
#include "textio/platform.h"
#include "textio/units.h"

namespace textio {
namespace {

using testsupport::expectCondition;
using testsupport::visible;

// One item of a statement, as the statement's caller hands it over.
struct Item {
    // tryWrite passes on the integer for 'i', the 32-bit real for 'f' and the 64-bit real for 'd';
    // any other kind, 't' included, goes to putText.
    char kind = 't';  // 'i', 'f', 'd' or 't'
    std::int32_t integer = 0;
    float real32 = 0;
    double real64 = 0;
    std::string text;
    // Handed to putText unchanged and independent of the string's size, so a case can give a count
    // that differs from the text, such as the negative count that yields an empty text.
    int length = 0;  // the count given with a text
};

// I, F, D and T each build one Item of their kind and leave the other fields at their defaults.
Item I(std::int32_t value) {
    Item item;
    item.kind = 'i';
    item.integer = value;
    return item;
}
Item F(float value) {
    Item item;
    item.kind = 'f';
    item.real32 = value;
    return item;
}
Item D(double value) {
    Item item;
    item.kind = 'd';
    item.real64 = value;
    return item;
}
Item T(const std::string& text, int length) {
    Item item;
    item.kind = 't';
    item.text = text;
    item.length = length;
    return item;
}
// The count comes from the string's size, so embedded zero bytes are counted too, as in the "text
// bytes pass unchanged" case built from an 8-byte literal.
Item T(const std::string& text) { return T(text, static_cast<int>(text.size())); }

using Statement = std::vector<Item>;

// Runs one whole statement: begin on the unit, one put call per item in the given order, then end.
// The Condition from end is returned so failure tests can inspect it, while write() requires that
// there is none.
textio::Condition tryWrite(std::int32_t unit, const Statement& items) {
    ListWriter::begin(unit);
    for (const Item& item : items) {
        switch (item.kind) {
            case 'i': ListWriter::putInt32(item.integer); break;
            case 'f': ListWriter::putReal32(item.real32); break;
            case 'd': ListWriter::putReal64(item.real64); break;
            default: ListWriter::putText(item.text.data(), item.length); break;
        }
    }
    return ListWriter::end();
}

void write(std::int32_t unit, const Statement& items) { testsupport::expectNone(tryWrite(unit, items)); }

std::string blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// Characters of a given length that show where a split falls.
std::string numbered(int length) {
    std::string text;
    // Position i holds the digit i % 10, so numbered(12) is "012345678901"; the digit found at a
    // record's edge shows where a split fell.
    for (int i = 0; i < length; ++i) text += static_cast<char>('0' + i % 10);
    return text;
}

using Records = std::vector<std::string>;

// A file holds each record with its line end.
std::string fileFormOf(const Records& records) {
    std::string bytes;
    // For example, {" a", " b"} becomes " a\r\n b\r\n".
    for (const std::string& record : records) bytes += record + "\r\n";
    return bytes;
}

// The console shows each record without its leading blank, the line end of
// one coming before the next, the last one still owed.
std::string consoleFormOf(const Records& records) {
    std::string shown;
    // Drops the first character of every record and puts CR LF before every record but the first;
    // for example, {" a", " b"} becomes "a\r\nb", with no line end after "b".
    for (std::size_t i = 0; i < records.size(); ++i) shown += (i > 0 ? "\r\n" : "") + records[i].substr(1);
    return shown;
}

// --- Writes on standard output and standard error, caught in the process ---

struct Capture {
    std::string console;  // handle 1
    std::string error;    // handle 2
    // Counts only the writes to handle 1 that succeed, so tests can check how many times console
    // output leaves.
    int consoleWrites = 0;
    // A write to `failHandle` whose byte count is `failCount` (any count for
    // -1) fails with `failError`; none fails nothing.
    int failHandle = -1;
    long failCount = -1;
    std::optional<platform::Failure> failError;
    // Counts the writes refused by the failHandle rule; successful writes are not counted here.
    int failedWrites = 0;
    // Each write takes at most this many bytes (0: all it is given), as a
    // pipe or a full disk may.
    std::size_t mostPerWrite = 0;
};
// A single shared instance, because captureWrite is installed as a plain function pointer and has
// no other state. SetUp resets it, and the failure tests reassign Capture{} between rounds.
Capture capture;
// Holds the system's own write so that handles other than 1 and 2, the files the tests open, still
// reach the disk.
long (*systemWrite)(int, const void*, std::size_t) = nullptr;

long captureWrite(int handle, const void* bytes, std::size_t count) {
    // The failure check runs before the mostPerWrite cap, so failCount is compared with the count
    // asked for. For example, failCount 2 hits only two-byte writes.
    if (capture.failError && handle == capture.failHandle &&
        (capture.failCount < 0 || capture.failCount == static_cast<long>(count))) {
        ++capture.failedWrites;
        return platform::failed(*capture.failError);
    }
    // With mostPerWrite 7, a 77-byte request is answered with 7, and the caller must write again
    // from byte 7 onward for the rest.
    if (capture.mostPerWrite != 0 && count > capture.mostPerWrite) count = capture.mostPerWrite;
    if (handle == 1) {
        capture.console.append(static_cast<const char*>(bytes), count);
        ++capture.consoleWrites;
        return static_cast<long>(count);
    }
    if (handle == 2) {
        capture.error.append(static_cast<const char*>(bytes), count);
        return static_cast<long>(count);
    }
    // File handles pass straight through, so file contents come from the real system and can be
    // read back with readFile.
    return systemWrite(handle, bytes, count);
}

std::optional<platform::Failure> truncateError;
int (*systemTruncate)(int, std::int64_t) = nullptr;
// While truncateError is set, every truncate fails with it; otherwise the call goes to the saved
// system truncate.
int failingTruncate(int handle, std::int64_t length) {
    return truncateError ? platform::failed(*truncateError) : systemTruncate(handle, length);
}

class ListWriterTest : public testsupport::TextIoTest {
protected:
    // Both hooks are installed after the base setup, and the failure settings are cleared, so a
    // failure armed in one test cannot reach the next. Each test gets a fresh temporary directory.
    void SetUp() override {
        TextIoTest::SetUp();
        capture = Capture{};
        // The system's write must be saved before captureWrite replaces it; otherwise captureWrite
        // would call itself for file handles.
        systemWrite = platform::systemCalls().write;
        platform::systemCalls().write = captureWrite;
        systemTruncate = platform::systemCalls().truncate;
        truncateError.reset();
        platform::systemCalls().truncate = failingTruncate;
        directory = testsupport::makeTempDir("writer");
    }

    std::string path(const std::string& name) const { return directory + "/" + name; }

    void connect(std::int32_t unit, const std::string& name) {
        const std::string full = path(name);
        // The path length is passed explicitly, since openUnit takes a pointer and a count rather
        // than a terminated string.
        testsupport::expectNone(openUnit(unit, full.data(), static_cast<int>(full.size())));
    }

    // The file's bytes after the statements on a unit connected to it and its disconnect.
    std::string fileAfter(const std::vector<Statement>& statements) {
        // Always uses unit 2 and out.dat. The file is read only after closeUnit, once the
        // connection's buffered bytes have gone out.
        connect(2, "out.dat");
        for (const Statement& statement : statements) write(2, statement);
        testsupport::expectNone(closeUnit(2));
        return testsupport::readFile(path("out.dat"));
    }

    std::string directory;
};

// --- Layout of the records ---

struct LayoutCase {
    // The label is printed when a case fails. The records are given without line ends, each with
    // its leading blank, and are turned into file or console form by the helpers above.
    const char* label;
    Statement items;
    Records records;
};

// Each 64-bit real spans 25 columns: 6 blanks and 19 characters for 100.5, 7 and 18 for -2.25, and
// 3 and 22 for the exponent form of 0.5. The 75 characters plus CR LF make the 77 bytes checked
// further down.
const Records ROW = {blanks(6) + "100.500000000000000" + blanks(7) + "-2.250000000000000" + blanks(3) +
                     "5.000000000000000E-001"};

std::vector<LayoutCase> layoutCases() {
    const std::string one64 = "1.000000000000000";
    const std::string one32 = "1.000000";
    // Each integer takes a 12-column field, so the six make 72 columns; the case below expects a
    // seventh to go to a record of its own.
    const std::string sixIntegers = blanks(11) + "1" + blanks(11) + "2" + blanks(11) + "3" + blanks(11) + "4" +
                                    blanks(11) + "5" + blanks(11) + "6";
    // The explicit length 8 keeps the zero byte and the 'c' after it, which the constructor from a
    // C string would stop before.
    const std::string bytes("a\r\nb\x1A\xFF\0c", 8);
    return {
        {"a result row: three 64-bit reals", {D(100.5), D(-2.25), D(0.5)}, ROW},
        {"four 64-bit reals: the fourth on a record of its own",
         {D(1), D(2), D(3), D(4)},
         {blanks(8) + one64 + blanks(8) + "2.000000000000000" + blanks(8) + "3.000000000000000",
          blanks(8) + "4.000000000000000"}},
        {"the integer 1000", {I(1000)}, {blanks(8) + "1000"}},
        {"the 32-bit real 100", {F(100)}, {blanks(6) + "100.000000"}},
        {"a text", {T("in 0.5 eV steps....")}, {" in 0.5 eV steps...."}},
        {"-2147483648 fills its field", {I(std::numeric_limits<std::int32_t>::min())}, {" -2147483648"}},
        {"six integers on a record, the seventh on the next",
         {I(1), I(2), I(3), I(4), I(5), I(6), I(7)},
         {sixIntegers, blanks(11) + "7"}},
        {"four 32-bit reals on a record, the fifth on the next",
         {F(1), F(1), F(1), F(1), F(1)},
         {blanks(8) + one32 + blanks(8) + one32 + blanks(8) + one32 + blanks(8) + one32, blanks(8) + one32}},
        {"mixed kinds", {I(1000), F(100), D(0.5)},
         {blanks(8) + "1000" + blanks(6) + "100.000000" + blanks(3) + "5.000000000000000E-001"}},
        {"a text after a value stands after its last digit", {I(5), T("eV")}, {blanks(11) + "5eV"}},
        {"a value after a text: width less length blanks", {T("E="), D(1)}, {" E=" + blanks(7) + one64}},
        {"no separator for the value after a text", {D(1), T("x"), D(2)},
         {blanks(8) + one64 + "x" + blanks(7) + "2.000000000000000"}},
        {"a text of 78 characters fits", {T(numbered(78))}, {" " + numbered(78)}},
        {"a text of 79 characters leaves an empty record", {T(numbered(79))}, {" " + numbered(79), " "}},
        {"a text of 80 characters is split after the 79th", {T(numbered(80))}, {" " + numbered(79), " 9"}},
        {"a text over three records", {T(numbered(200))},
         {" " + numbered(200).substr(0, 79), " " + numbered(200).substr(79, 79), " " + numbered(200).substr(158)}},
        {"a text that fills the rest of a record after a value", {I(1), T(numbered(68)), T("ab")},
         {blanks(11) + "1" + numbered(68), " ab"}},
        {"a text split at the end of a record after a value", {I(1), T(numbered(67)), T("ab")},
         {blanks(11) + "1" + numbered(67) + "a", " b"}},
        {"a value after a text that filled its record", {T(numbered(79)), D(1)},
         {" " + numbered(79), blanks(8) + one64}},
        {"a text after a text that filled its record", {T(numbered(79)), T("bc")}, {" " + numbered(79), " bc"}},
        // After a text the value's field has no separator, and the record it
        // moves to has its leading blank among the value's owed blanks.
        {"a value too wide for the rest of a record after a text", {T(numbered(70)), D(1)},
         {" " + numbered(70), blanks(7) + one64}},
        {"a value too wide for the rest of a record after values", {I(1), I(2), I(3), I(4), I(5), I(6), D(1)},
         {sixIntegers, blanks(8) + one64}},
        {"no items: the leading blank alone", {}, {" "}},
        {"a text of one blank", {T(" ")}, {"  "}},
        {"a text keeps its trailing blanks", {T("result.dat" + blanks(50))}, {" result.dat" + blanks(50)}},
        {"an empty text", {T("")}, {" "}},
        {"a negative count is an empty text", {T("abc", -5)}, {" "}},
        {"a value after an empty text at the start", {T(""), D(1)}, {blanks(8) + one64}},
        {"an empty text after a value", {D(1), T(""), D(2)},
         {blanks(8) + one64 + blanks(7) + "2.000000000000000"}},
        {"text bytes pass unchanged", {T(bytes)}, {" " + bytes}},
        {"infinity and not-a-number fill the field less two",
         {D(std::numeric_limits<double>::infinity()), F(std::numeric_limits<float>::quiet_NaN())},
         {blanks(3) + "1#INF................." + blanks(3) + "1#QNAN......."}},
    };
}

// Each case reconnects out.dat through fileAfter, and the first output on a connection cuts the
// existing file, so each comparison sees only that case's bytes.
TEST_F(ListWriterTest, RecordsInAFile) {
    for (const LayoutCase& c : layoutCases()) {
        EXPECT_EQ(visible(fileAfter({c.items})), visible(fileFormOf(c.records))) << c.label;
    }
}

TEST_F(ListWriterTest, RecordsOnTheConsoleLackTheLeadingBlank) {
    for (const LayoutCase& c : layoutCases()) {
        capture.console.clear();
        // The console connection outlives each statement, so the owed line end of one case would
        // lead the next case's capture.
        write(CONSOLE_UNIT, c.items);
        EXPECT_EQ(visible(capture.console), visible(consoleFormOf(c.records))) << c.label;
        EXPECT_TRUE(consoleConnection(Direction::OUTPUT).lineEndPending) << c.label;
        // Clearing the owed line end by hand keeps the previous case's "\r\n" out of the next
        // comparison, since consoleFormOf expects none at the start.
        consoleConnection(Direction::OUTPUT).lineEndPending = false;
    }
}

// A record longer than the connection's buffer leaves in pieces; the bytes
// that arrive are the same.
TEST_F(ListWriterTest, RecordsThatOutgrowTheBufferArriveTheSame) {
    // Every size is below the 77-byte result row and the 80-column records, so most records leave
    // the connection in several pieces.
    for (int size : {1, 2, 7, 40}) {
        for (const LayoutCase& c : layoutCases()) {
            connect(2, "small.dat");
            // Set after connect, so the size applies to the fresh connection just opened.
            testsupport::connectionOf(2, Direction::OUTPUT).bufferSize = size;
            write(2, c.items);
            testsupport::expectNone(closeUnit(2));
            EXPECT_EQ(visible(testsupport::readFile(path("small.dat"))), visible(fileFormOf(c.records)))
                << c.label << ", buffer of " << size;

            capture.console.clear();
            Connection& console = consoleConnection(Direction::OUTPUT);
            console.bufferSize = size;
            // Cleared before every case so the comparison starts without the previous case's owed
            // line end.
            console.lineEndPending = false;
            write(CONSOLE_UNIT, c.items);
            EXPECT_EQ(visible(capture.console), visible(consoleFormOf(c.records))) << c.label << ", buffer of " << size;
        }
    }
}

TEST_F(ListWriterTest, ConsoleExamplesByTheCharacter) {
    // This is the first statement of the test, so nothing is owed and the output starts without a
    // line end; each later statement starts with the previous record's CR LF.
    write(CONSOLE_UNIT, {D(100.5), D(-2.25)});
    EXPECT_EQ(capture.console, blanks(5) + "100.500000000000000" + blanks(7) + "-2.250000000000000");
    // 5 + 19 + 7 + 18 = 49: only the record's leading blank is dropped, so the first field shows 5
    // of its 6 blanks.
    EXPECT_EQ(capture.console.size(), 49u);
    capture.console.clear();
    write(CONSOLE_UNIT, {I(1000)});
    EXPECT_EQ(capture.console, "\r\n" + blanks(7) + "1000");
    capture.console.clear();
    write(CONSOLE_UNIT, {F(100)});
    EXPECT_EQ(capture.console, "\r\n" + blanks(5) + "100.000000");
    capture.console.clear();
    write(CONSOLE_UNIT, {T("in 0.5 eV steps....")});
    EXPECT_EQ(capture.console, "\r\nin 0.5 eV steps....");
}

TEST_F(ListWriterTest, TheResultRowIs77Bytes) {
    // 75 characters plus CR LF.
    EXPECT_EQ(fileAfter({{D(100.5), D(-2.25), D(0.5)}}).size(), 77u);
    // The widest texts of the three fields still make 75 characters.
    const std::string row = fileAfter({{D(-0x1.fffffffffffffp+1023), D(-0x1p-1022), D(-1234567.25)}});
    // Each field still spans 25 columns: two blanks before each 23-character exponent form, and
    // one before the 24-character -1234567.25.
    EXPECT_EQ(visible(row), visible("  -1.797693134862316E+308  -2.225073858507201E-308 -1234567.250000000000000\r\n"));
}

// --- When the console's bytes leave ---

TEST_F(ListWriterTest, ConsoleLineEndComesWithTheNextRecord) {
    write(CONSOLE_UNIT, {T("first")});
    EXPECT_EQ(capture.console, "first");  // out when the statement ends, without its line end
    write(CONSOLE_UNIT, {T("second")});
    EXPECT_EQ(capture.console, "first\r\nsecond");
    // Closing all units delivers the owed line end and clears the pending flag, as the two
    // expectations that follow check.
    testsupport::expectNone(closeAllUnits());
    EXPECT_EQ(capture.console, "first\r\nsecond\r\n");
    EXPECT_FALSE(consoleConnection(Direction::OUTPUT).lineEndPending);
}

TEST_F(ListWriterTest, NothingLeavesBeforeTheStatementEnds) {
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putText("prompt? ", 8);
    ListWriter::putReal64(1.5);
    // After two put calls nothing has reached handle 1; the record is held until end.
    EXPECT_EQ(capture.console, "");
    testsupport::expectNone(ListWriter::end());
    EXPECT_EQ(capture.console, "prompt? " + blanks(7) + "1.500000000000000");
    EXPECT_EQ(capture.consoleWrites, 1);
}

TEST_F(ListWriterTest, EveryConsoleRecordLeavesWhenItEnds) {
    // The first field keeps 7 of its 8 blanks and the later ones all 8, because only the record's
    // leading blank is dropped on the console.
    write(CONSOLE_UNIT, {D(1), D(2), D(3), D(4)});
    // Two records: the first whole, the second after its line end.
    EXPECT_EQ(capture.consoleWrites, 3);
    EXPECT_EQ(capture.console, blanks(7) + "1.000000000000000" + blanks(8) + "2.000000000000000" + blanks(8) +
                                   "3.000000000000000\r\n" + blanks(7) + "4.000000000000000");
}

// An input statement on separate console connections leaves the output
// line alone: its line end comes with the next record, as without the read.
TEST_F(ListWriterTest, ConsoleInputOnItsOwnConnectionLeavesTheLineEndPending) {
    // The test depends on separate input and output connections; with a shared console, the read
    // could affect the pending line end.
    ASSERT_FALSE(unitTable().consoleShared);
    write(CONSOLE_UNIT, {T("Energy? ")});
    // Standard input holds the line "7" and then ends.
    platform::systemCalls().read = [](int handle, void* bytes, std::size_t count) -> long {
        static bool given = false;
        // A buffer smaller than two bytes gets 0 rather than part of the line.
        if (handle != 0 || given || count < 2) return 0;
        given = true;
        std::memcpy(bytes, "7\n", 2);
        return 2;
    };
    std::int32_t value = 0;
    ListReader::begin(CONSOLE_UNIT);
    ListReader::getInt32(value);
    testsupport::expectNone(ListReader::end());
    EXPECT_EQ(value, 7);
    // The read did not deliver the owed line end, so the next record below still begins with
    // "\r\n".
    EXPECT_TRUE(consoleConnection(Direction::OUTPUT).lineEndPending);
    write(CONSOLE_UNIT, {I(value)});
    // The 12-column integer field without its leading blank leaves 10 blanks before the digit.
    EXPECT_EQ(capture.console, "Energy? \r\n" + blanks(10) + "7");
}

TEST_F(ListWriterTest, ConsoleUnitsAndTheConsoleName) {
    // Units 0, 5 and 6 unconnected, and a unit connected to CON, are the console.
    for (std::int32_t unit : {0, 5, 6}) write(unit, {I(unit)});
    // The lower-case name with length 3 still reaches the console, as the expected "via con"
    // shows.
    testsupport::expectNone(openUnit(9, "con", 3));
    write(9, {T("via con")});
    EXPECT_EQ(capture.console, blanks(10) + "0\r\n" + blanks(10) + "5\r\n" + blanks(10) + "6\r\nvia con");
}

TEST_F(ListWriterTest, OtherDevicesKeepTheirOwnLineEnd) {
    // The ERR device writes to handle 2, which captureWrite keeps in capture.error, apart from the
    // console.
    testsupport::expectNone(openUnit(3, "ERR", 3));
    write(3, {T("one")});
    write(3, {T("two")});
    EXPECT_EQ(capture.error, "one\r\ntwo");
    EXPECT_EQ(capture.console, "");
    // Closing the unit delivers the line end still owed on that device.
    testsupport::expectNone(closeUnit(3));
    EXPECT_EQ(capture.error, "one\r\ntwo\r\n");
}

// --- Items beyond what a statement keeps ---

TEST_F(ListWriterTest, ManyItemsGiveTheSameRecords) {
    Statement integers;
    std::string expected;
    // Enough integers to pass the item store three times over; each takes 12 columns, and a CR LF
    // follows every sixth, when i % 6 is 5.
    for (int i = 0; i < 3 * LIST_ITEM_CAPACITY + 5; ++i) {
        integers.push_back(I(i % 10));
        expected += blanks(11) + std::to_string(i % 10);
        if (i % 6 == 5) expected += "\r\n";
    }
    // Closes the last record, whether it holds six integers or fewer.
    expected += "\r\n";
    EXPECT_EQ(visible(fileAfter({integers})), visible(expected));
}

// Texts beyond the text store, one long or many short: the same records as
// one text of all their characters.
TEST_F(ListWriterTest, LongTextsGiveTheSameRecords) {
    // Cuts a text into records of 79 characters, each after a leading blank. A length that is a
    // multiple of 79, zero included, adds an empty record, as in the 79-character and empty-text
    // cases.
    auto split = [](const std::string& text) {
        std::string records;
        for (std::size_t i = 0; i < text.size(); i += 79) records += " " + text.substr(i, 79) + "\r\n";
        if (text.size() % 79 == 0) records += " \r\n";
        return records;
    };
    // One text more than three times the text store.
    const std::string longText = numbered(3 * LIST_TEXT_CAPACITY + 17);
    EXPECT_EQ(fileAfter({{T(longText)}}), split(longText));

    Statement pieces;
    std::string joined;
    // Pieces of 50 identical letters, cycling from a to z, adding up to about twice the text
    // store.
    for (int i = 0; i < 2 * LIST_TEXT_CAPACITY / 50; ++i) {
        std::string piece(50, static_cast<char>('a' + i % 26));
        pieces.push_back(T(piece));
        joined += piece;
    }
    EXPECT_EQ(fileAfter({pieces}), split(joined));

    Statement mixed = {T(numbered(LIST_TEXT_CAPACITY - 10)), T(numbered(20)), I(5)};
    const std::string all = numbered(LIST_TEXT_CAPACITY - 10) + numbered(20);
    std::string records = split(all);
    // Removes the final CR LF, because the integer continues the last text record rather than
    // starting one.
    records.resize(records.size() - 2);
    // The integer follows a text, so its 12-column field drops its separator and brings 10 blanks
    // and the digit.
    EXPECT_EQ(fileAfter({mixed}), records + blanks(10) + "5\r\n");
}

TEST_F(ListWriterTest, TextIsCopiedWhenAdded) {
    char text[] = "before";
    std::string huge = numbered(LIST_TEXT_CAPACITY + 1);
    ListWriter::begin(CONSOLE_UNIT);
    ListWriter::putText(text, 6);
    // Changes the buffer after it has been added; the expected output still shows "before", which
    // shows putText copies the bytes at once.
    std::memcpy(text, "after!", 6);
    ListWriter::putText(huge.data(), static_cast<int>(huge.size()));
    // Overwrites the long text too, so its copy is checked beyond the text store's capacity.
    huge.assign(huge.size(), '#');
    ListWriter::putText(text, 6);
    std::memcpy(text, "later.", 6);
    testsupport::expectNone(ListWriter::end());
    const std::string all = "before" + numbered(LIST_TEXT_CAPACITY + 1) + "after!";
    std::string shown;
    // Console form of one long text: chunks of 79 joined by CR LF, with no leading blank and no
    // final line end.
    for (std::size_t i = 0; i < all.size(); i += 79) shown += (i ? "\r\n" : "") + all.substr(i, 79);
    EXPECT_EQ(capture.console, shown);
}

// --- Files: the cut, the buffer, the continuation ---

TEST_F(ListWriterTest, FirstOutputCutsAnExistingFile) {
    testsupport::writeFile(path("old.dat"), "old contents\r\nmore old\r\n");
    connect(2, "old.dat");
    // Connecting alone leaves the file as it was; the cut waits for the first output.
    EXPECT_EQ(testsupport::readFile(path("old.dat")), "old contents\r\nmore old\r\n");
    write(2, {I(1)});
    write(2, {I(2)});
    testsupport::expectNone(closeUnit(2));
    // Only the new records remain: the old content is gone, and the second statement continued
    // after the first.
    EXPECT_EQ(testsupport::readFile(path("old.dat")), blanks(11) + "1\r\n" + blanks(11) + "2\r\n");
}

TEST_F(ListWriterTest, AConnectionThatWritesNothingKeepsTheFile) {
    testsupport::writeFile(path("old.dat"), "old contents\r\n");
    connect(2, "old.dat");
    testsupport::expectNone(closeUnit(2));
    EXPECT_EQ(testsupport::readFile(path("old.dat")), "old contents\r\n");
}

TEST_F(ListWriterTest, AReconnectToTheSameFileContinuesWithoutACut) {
    testsupport::writeFile(path("out.dat"), "old\r\n");
    connect(2, "out.dat");
    write(2, {T("first")});
    // Connecting the already connected unit to the same file keeps the connection, so the second
    // record follows the first and no second cut happens.
    connect(2, "out.dat");
    write(2, {T("second")});
    testsupport::expectNone(closeUnit(2));
    EXPECT_EQ(testsupport::readFile(path("out.dat")), " first\r\n second\r\n");
}

// Output after a read cuts the file where the next record would be read.
TEST_F(ListWriterTest, OutputAfterAReadCutsAtTheReadPosition) {
    testsupport::writeFile(path("data.dat"), "1\r\n2\r\n3\r\n");
    connect(2, "data.dat");
    std::int32_t value = 0;
    ListReader::begin(2);
    ListReader::getInt32(value);
    testsupport::expectNone(ListReader::end());
    EXPECT_EQ(value, 1);
    write(2, {I(9)});
    testsupport::expectNone(closeUnit(2));
    // The cut falls after "1\r\n", where the next read would have started, so the lines "2" and
    // "3" are gone.
    EXPECT_EQ(testsupport::readFile(path("data.dat")), "1\r\n" + blanks(11) + "9\r\n");
}

TEST_F(ListWriterTest, RowsAcrossManyBuffers) {
    // 100 rows of 77 bytes make 7700 bytes, many times the 1024-byte buffer the failure test below
    // relies on.
    std::vector<Statement> rows(100, Statement{D(100.5), D(-2.25), D(0.5)});
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += fileFormOf(ROW);
    EXPECT_EQ(fileAfter(rows), expected);
}

// A system that takes at most 7 bytes a write: the write loop goes on from
// where each write stopped, to the file and to the console alike.
TEST_F(ListWriterTest, PartialWritesGoOnWhereTheyStopped) {
    // Every write to a file or the console now stops after at most 7 bytes, so a 77-byte row takes
    // eleven writes.
    capture.mostPerWrite = 7;
    std::vector<Statement> rows(20, Statement{D(100.5), D(-2.25), D(0.5)});
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += fileFormOf(ROW);
    EXPECT_EQ(visible(fileAfter(rows)), visible(expected));
    for (const LayoutCase& c : layoutCases()) {
        capture.console.clear();
        // Clears the owed line end so each console comparison starts fresh.
        consoleConnection(Direction::OUTPUT).lineEndPending = false;
        write(CONSOLE_UNIT, c.items);
        EXPECT_EQ(visible(capture.console), visible(consoleFormOf(c.records))) << c.label;
    }
}

// --- Failures ---

TEST_F(ListWriterTest, UnitNumbersOutsideTheRangeAreRefusedAtBegin) {
    // Values just past 32767 and -32767, and two far ones; each is refused, with kind NONE.
    for (std::int32_t unit : {32768, -32768, 2147483646, std::numeric_limits<std::int32_t>::min()}) {
        ListWriter::begin(unit);
        textio::Condition raised = expectCondition(ListWriter::end());
        EXPECT_EQ(raised.letter(), 'F') << unit;
        EXPECT_EQ(raised.number(), 6314) << unit;
        EXPECT_EQ(raised.kind(), StatementKind::NONE) << unit;
    }
    // The bounds themselves are accepted, as the files written through them show.
    connect(32767, "high.dat");
    connect(-32767, "low.dat");
    write(32767, {I(1)});
    write(-32767, {I(-1)});
    testsupport::expectNone(closeUnit(32767));
    testsupport::expectNone(closeUnit(-32767));
    EXPECT_EQ(testsupport::readFile(path("high.dat")), blanks(11) + "1\r\n");
    // -1 takes two of the 12 columns, leaving 10 blanks.
    EXPECT_EQ(testsupport::readFile(path("low.dat")), blanks(10) + "-1\r\n");
}

struct WriteFailureCase {
    platform::Failure error;
    int number;
};

// No space is 6422; a refusal, and every other reason, 6421.
const WriteFailureCase WRITE_FAILURES[] = {
    {platform::Failure::NO_SPACE, 6422},
    {platform::Failure::ACCESS_DENIED, 6421},
    {platform::Failure::OTHER, 6421},
};

TEST_F(ListWriterTest, ConsoleWriteFailures) {
    for (const WriteFailureCase& c : WRITE_FAILURES) {
        // failCount stays -1, so every write to handle 1 fails.
        capture.failHandle = 1;
        capture.failError = c.error;
        textio::Condition raised = expectCondition(tryWrite(CONSOLE_UNIT, {T("lost")}));
        EXPECT_EQ(raised.number(), c.number) << "failure " << static_cast<int>(c.error);
        EXPECT_EQ(raised.kind(), StatementKind::WRITE);
        EXPECT_EQ(raised.name(), "CON");
        // Clears the capture and the units so the next failure kind starts from a fresh console
        // connection.
        capture = Capture{};
        resetUnits();
    }
}

TEST_F(ListWriterTest, FileWriteFailuresWhenTheBufferGoesOut) {
    for (const WriteFailureCase& c : WRITE_FAILURES) {
        connect(2, "full.dat");
        const std::string name = path("full.dat");
        // Only this file's handle fails, so console output is unaffected.
        capture.failHandle = testsupport::connectionOf(2, Direction::OUTPUT).handle;
        capture.failError = c.error;
        // 14 rows of 77 bytes outgrow the 1024-byte buffer.
        auto rows = [] {
            for (int i = 0; i < 14; ++i) {
                if (textio::Condition condition = tryWrite(2, {D(100.5), D(-2.25), D(0.5)})) return condition;
            }
            return textio::Condition();
        };
        textio::Condition raised = expectCondition(rows());
        EXPECT_EQ(raised.number(), c.number) << "failure " << static_cast<int>(c.error);
        EXPECT_EQ(raised.kind(), StatementKind::WRITE);
        EXPECT_EQ(raised.name(), name);
        // Only one write was tried: once the buffer's write fails, no further write follows.
        EXPECT_EQ(capture.failedWrites, 1);
        capture = Capture{};
        resetUnits();
    }
}

// A statement that has failed writes nothing more: a long record on the
// console leaves in pieces, the first failed piece is the only write tried,
// the items after it are passed over, and end returns that first condition.
TEST_F(ListWriterTest, AFailedStatementPassesOverItsLaterItems) {
    capture.failHandle = 1;
    capture.failError = platform::Failure::NO_SPACE;
    ListWriter::begin(CONSOLE_UNIT);
    // Values far beyond the item store, followed by a 3000-character text, so the statement spans
    // many records.
    for (int i = 0; i < 3 * LIST_ITEM_CAPACITY; ++i) ListWriter::putReal64(0.5);
    ListWriter::putText(numbered(3000).data(), 3000);
    const Condition condition = expectCondition(ListWriter::end());
    EXPECT_EQ(condition.number(), 6422);
    EXPECT_EQ(capture.failedWrites, 1);
    EXPECT_EQ(capture.console, "");
    EXPECT_FALSE(consoleConnection(Direction::OUTPUT).lineEndPending) << "no record was finished";
    // The next statement starts afresh.
    capture = Capture{};
    write(CONSOLE_UNIT, {I(7)});
    // Starts with no line end, because the failed statement left none owed.
    EXPECT_EQ(capture.console, blanks(10) + "7");
}

TEST_F(ListWriterTest, AFailedCutIsAWriteFailure) {
    testsupport::writeFile(path("old.dat"), "old\r\n");
    connect(2, "old.dat");
    // The cut happens at the first output, so that write's statement reports the truncate failure.
    truncateError = platform::Failure::NO_SPACE;
    textio::Condition raised = expectCondition(tryWrite(2, {I(1)}));
    EXPECT_EQ(raised.number(), 6422);
    EXPECT_EQ(raised.kind(), StatementKind::WRITE);
    truncateError = platform::Failure::ACCESS_DENIED;
    // Resetting the units and reconnecting gives a fresh connection that tries the cut again, this
    // time with ACCESS_DENIED.
    resetUnits();
    connect(2, "old.dat");
    raised = expectCondition(tryWrite(2, {I(1)}));
    EXPECT_EQ(raised.number(), 6421);
    EXPECT_EQ(raised.name(), path("old.dat"));
}

// The line end that goes to the console on its own is not reported; the
// record after it still is.
TEST_F(ListWriterTest, AFailedLoneLineEndGoesUnreported) {
    write(CONSOLE_UNIT, {T("one")});
    capture.failHandle = 1;
    // Only two-byte writes fail, which hits the owed "\r\n" sent alone before "two" but not the
    // records.
    capture.failCount = 2;
    capture.failError = platform::Failure::NO_SPACE;
    write(CONSOLE_UNIT, {T("two")});
    EXPECT_EQ(capture.failedWrites, 1);
    // The lost line end leaves "one" and "two" run together, while the statement still succeeds.
    EXPECT_EQ(capture.console, "onetwo");
    // Every console write now fails, the record included, so the condition is reported.
    capture.failCount = -1;
    textio::Condition raised = expectCondition(tryWrite(CONSOLE_UNIT, {T("three")}));
    EXPECT_EQ(raised.number(), 6422);
}

// --- The console of a real process: redirected and on a pseudo-terminal ---

struct ConsoleRun {
    const char* label;
    // Passed to the writer_driver program as its command-line arguments after the program path.
    std::vector<std::string> tokens;
    std::string input;
    std::string standardOutput;
    // A nonzero number means standard error must hold its report and the exit status must be 1.
    int error;  // 0, or the number the run ends with
};

std::string noStatementReport(int number) {
    // The expected standard error for a failure raised with no statement kind, built from "F", the
    // number and the report helper.
    return testsupport::report("F" + std::to_string(number) + "\r\n- ", static_cast<ErrorNumber>(number));
}

std::vector<ConsoleRun> consoleRuns() {
    return {
        {"the examples",
         {"w", "d100.5", "d-2.25", "w", "i1000", "w", "f100", "w", "tin 0.5 eV steps...."},
         "",
         blanks(5) + "100.500000000000000" + blanks(7) + "-2.250000000000000\r\n" + blanks(7) + "1000\r\n" +
             blanks(5) + "100.000000\r\nin 0.5 eV steps....\r\n",
         0},
        {"a prompt, the answer, a line after it",
         {"w", "tInput file? ", "r", "w", "tgot ", "a"},
         "abc\n",
         "Input file? \r\ngot abc     \r\n",
         0},
        {"the first byte is the first character", {"w", "tX"}, "", "X\r\n", 0},
        {"a text of one blank", {"w", "t "}, "", " \r\n", 0},
        {"a text of 79 characters and its empty line", {"w", "t" + numbered(79)}, "", numbered(79) + "\r\n\r\n", 0},
        {"statements without items", {"w", "w", "w", "tend"}, "", "\r\n\r\nend\r\n", 0},
        // With the traps armed: no value text may raise one.
        {"signalling NaNs of both kinds",
         {"w", "F7FA00000", "D7FF0000000000001", "DFFF8000000000000"},
         "",
         blanks(2) + "1#SNAN......." + blanks(3) + "1#SNAN................" + blanks(3) + "1#IND.................\r\n",
         0},
        {"a unit number out of range", {"b40000", "i1"}, "", "", 6314},
        {"a console line before a failure gets its line end", {"w", "tline", "b-40000"}, "", "line\r\n", 6314},
    };
}

void runConsole(bool inputIsTerminal, bool outputIsTerminal) {
    // Skips the whole test when a terminal is required but none is available.
    if ((inputIsTerminal || outputIsTerminal) && !testsupport::terminalAvailable()) {
        GTEST_SKIP() << testsupport::NO_TERMINAL;
    }
    for (const ConsoleRun& run : consoleRuns()) {
        // Each run is a separate process, so the console state starts fresh every time.
        std::vector<std::string> argv = {testsupport::driverPath("writer_driver")};
        argv.insert(argv.end(), run.tokens.begin(), run.tokens.end());
        testsupport::RunOptions options;
        options.standardInput = run.input;
        options.inputIsTerminal = inputIsTerminal;
        options.outputIsTerminal = outputIsTerminal;
        testsupport::RunResult result = testsupport::runProgram(argv, options);
        EXPECT_EQ(visible(result.standardOutput), visible(run.standardOutput)) << run.label;
        // Standard error must be empty when no error is expected.
        EXPECT_EQ(visible(result.standardError), visible(run.error ? noStatementReport(run.error) : ""))
            << run.label;
        EXPECT_EQ(result.exitStatus, run.error ? 1 : 0) << run.label;
    }
}

// Standard output receives the same bytes however the streams are connected:
// one shared console connection when both are terminals, two otherwise.
TEST(ConsoleOutput, Redirected) { runConsole(false, false); }
TEST(ConsoleOutput, BothStreamsOnATerminal) { runConsole(true, true); }
TEST(ConsoleOutput, OnlyOutputOnATerminal) { runConsole(false, true); }
TEST(ConsoleOutput, OnlyInputOnATerminal) { runConsole(true, false); }

TEST(ConsoleOutput, NoSpaceOnStandardOutput) {
    if (!testsupport::fullDeviceAvailable()) GTEST_SKIP() << testsupport::NO_FULL_DEVICE;
    testsupport::RunOptions options;
    // Every write to /dev/full fails for lack of space, which the report should show as F6422.
    options.standardOutputPath = "/dev/full";
    testsupport::RunResult result =
        testsupport::runProgram({testsupport::driverPath("writer_driver"), "w", "tlost"}, options);
    // The report starts with CR LF, which ends the console line the statement had begun.
    EXPECT_EQ(visible(result.standardError),
              visible("\r\nrun-time error F6422: WRITE(CON)\r\n- " +
                      std::string(errorMessage(ErrorNumber::NO_SPACE_LEFT)) + "\r\n"));
    EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
}  // namespace textio
