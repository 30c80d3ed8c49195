// List-directed input statements: the scan of free-form values from a unit's records.
#include "textio/list_reader.h"

#include <array>
#include <cstring>

#include "textio/errors.h"
#include "textio/number_input.h"
#include "textio/platform.h"
#include "textio/units.h"

namespace textio {

namespace {

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';
constexpr unsigned char BLANK = ' ';
constexpr unsigned char TAB = '\t';
constexpr unsigned char COMMA = ',';
constexpr unsigned char SLASH = '/';
constexpr unsigned char CTRL_Z = 26;

// Characters an undelimited value keeps: the working buffer less the place
// of a terminator. A longer value is cut short (a number item refuses it).
constexpr int WORK_CAPACITY = WORK_BUFFER_SIZE - 1;

enum class ValueMode { PLAIN, PARENTHESISED, DELIMITED };
enum class ItemKind { INT32, REAL32, REAL64, TEXT };

struct Item {
    ItemKind kind;
    void* address;
    int length;  // text only
};

// The one statement in progress, and the value read last. The working
// buffer keeps that value's characters so that a repeat count can store it
// again into the following items.
struct ReaderState {
    Connection* connection = nullptr;
    bool console = false;
    bool terminal = false;  // the console, with standard input an interactive terminal

    std::uint32_t pendingRepeat = 0;
    unsigned char lastSeparator = COMMA;
    bool recordEndTaken = false;

    ValueMode mode = ValueMode::PLAIN;
    int length = 0;
    bool cutShort = false;  // an undelimited value longer than the working buffer
    unsigned char delimiter = 0;
    char work[WORK_BUFFER_SIZE] = {};

    // The statement's first condition: once set, the statement reads nothing more.
    Condition condition;
};

ReaderState state;

// What fetchByte gives once the statement has met a condition.
constexpr int NO_BYTE = -1;

// Records the statement's condition (the first one counts); false, for the
// caller to return.
bool fail(ErrorNumber number) {
    if (!state.condition) state.condition = Condition(number, StatementKind::READ, state.connection->name());
    return false;
}

bool failAtEnd(Connection& connection) {
    connection.endOfFile = true;
    return fail(ErrorNumber::END_OF_FILE);
}

// Reads the next block into an exhausted buffer, with the rules that turn
// the bytes read into records. False when that meets a condition.
[[gnu::noinline]] bool readNextBlock(Connection& connection) {
    long n = readBlock(connection);
    connection.position = 0;
    connection.end = -1;
    if (n < 0) return fail(ErrorNumber::READ_FAILED);
    char* bytes = connection.buffer;
    if (n == 0) {
        // Input that stops exactly at a block boundary without a line end
        // still gets its last record: one line feed before the real end.
        if (!connection.lastBlockFullWithoutLineEnd) return failAtEnd(connection);
        connection.lastBlockFullWithoutLineEnd = false;
        bytes[0] = static_cast<char>(LF);
        connection.end = 0;
        return true;
    }
    const int count = static_cast<int>(n);
    const bool endsWithLineFeed = bytes[count - 1] == static_cast<char>(LF);
    connection.end = count - 1;
    connection.lastBlockFullWithoutLineEnd = count == connection.bufferSize && !endsWithLineFeed;
    if (count < connection.bufferSize && !endsWithLineFeed) {
        // The last line of the input is a record even without its line end.
        bytes[count] = static_cast<char>(LF);
        connection.end = count;
    }
    if (!state.console) return true;
    if (state.terminal && count == connection.bufferSize &&
        !(bytes[count - 2] == static_cast<char>(CR) && bytes[count - 1] == static_cast<char>(LF))) {
        // A typed line whose content does not fit the console block.
        return fail(ErrorNumber::CONSOLE_LINE_TOO_LONG);
    }
    // A line ending in Ctrl-Z is the console's end of input: Ctrl-Z CR LF,
    // or on a terminal Ctrl-Z LF as the line arrives here.
    if (count >= 3 && bytes[count - 3] == static_cast<char>(CTRL_Z)) return failAtEnd(connection);
    if (state.terminal && count >= 2 && endsWithLineFeed && bytes[count - 2] == static_cast<char>(CTRL_Z)) {
        return failAtEnd(connection);
    }
    return true;
}

// The next byte of the record, or NO_BYTE when reading it meets a condition.
inline int fetchByte() {
    Connection& connection = *state.connection;
    if (connection.position > connection.end && !readNextBlock(connection)) return NO_BYTE;
    return static_cast<unsigned char>(connection.buffer[connection.position++]);
}

// Leaves the current record. A file or redirected input is read up to and
// including the next line feed; a terminal's typed line is dropped whole, so
// the next byte comes from a new line.
void nextRecord() {
    Connection& connection = *state.connection;
    if (state.terminal) {
        if (connection.position == 0 && fetchByte() == NO_BYTE) return;
        connection.position = 0;
        connection.end = -1;
    } else {
        for (;;) {
            if (connection.position > connection.end && !readNextBlock(connection)) return;
            const char* from = connection.buffer + connection.position;
            const void* lineFeed =
                std::memchr(from, LF, static_cast<std::size_t>(connection.end - connection.position + 1));
            if (lineFeed != nullptr) {
                connection.position += static_cast<int>(static_cast<const char*>(lineFeed) - from) + 1;
                break;
            }
            connection.position = connection.end + 1;
        }
    }
    if (state.console) connection.lineEndPending = false;
}

void collect(unsigned char byte) {
    if (state.length < WORK_CAPACITY) {
        state.work[state.length++] = static_cast<char>(byte);
    } else {
        state.cutShort = true;
    }
}

// Bytes that the scan of an undelimited value looks at; every other byte is
// collected as it stands.
constexpr std::array<bool, 256> SEPARATING_BYTES = [] {
    std::array<bool, 256> table{};
    for (unsigned char byte : {CR, LF, BLANK, TAB, COMMA, SLASH}) table[byte] = true;
    for (char byte : {'(', ')', '\'', '"', '*'}) table[static_cast<unsigned char>(byte)] = true;
    return table;
}();

// Collects the ordinary bytes that follow in the current block in one go,
// the same as taking them one by one.
void collectRun() {
    Connection& connection = *state.connection;
    const char* bytes = connection.buffer;
    const int last = connection.end;
    int position = connection.position;
    int length = state.length;
    while (position <= last && !SEPARATING_BYTES[static_cast<unsigned char>(bytes[position])]) {
        if (length < WORK_CAPACITY) {
            state.work[length++] = bytes[position];
        } else {
            state.cutShort = true;
        }
        ++position;
    }
    connection.position = position;
    state.length = length;
}

// Passes over the blanks and tabs that follow in the current block.
void skipBlankRun() {
    Connection& connection = *state.connection;
    const char* bytes = connection.buffer;
    int position = connection.position;
    while (position <= connection.end && (bytes[position] == ' ' || bytes[position] == '\t')) ++position;
    connection.position = position;
}

// A delimited value goes straight into a text variable (up to its length);
// the working buffer keeps a copy for a repeat count.
void storeDelimited(unsigned char byte, const Item& item) {
    const bool text = item.kind == ItemKind::TEXT;
    const int capacity = text ? item.length : WORK_CAPACITY;
    if (state.length >= capacity) return;
    if (text) static_cast<char*>(item.address)[state.length] = static_cast<char>(byte);
    if (state.length < WORK_CAPACITY) state.work[state.length] = static_cast<char>(byte);
    ++state.length;
}

// The byte after a closing delimiter separates the value from the next one.
// It is taken whatever it is, a carriage return included (that ends no
// record here); only a line feed is left for nextRecord. Only a blank there
// lets a following comma join the separator: after a tab or a record end
// the comma ends a null value.
void closeDelimited(unsigned char next) {
    if (next == LF) --state.connection->position;
    state.lastSeparator = next;
}

// The characters collected so far are a repeat count; false, with the
// condition recorded, when they are not one.
bool takeRepeatCount() {
    if (state.pendingRepeat != 0) return fail(ErrorNumber::SECOND_REPEAT_COUNT);
    if (state.length == 0) return fail(ErrorNumber::ZERO_REPEAT_COUNT);
    if (state.cutShort) return fail(ErrorNumber::INVALID_INTEGER);
    std::int32_t count = 0;
    ConversionResult result = convertInteger(state.work, state.length, count);
    if (!result.ok) return fail(result.error);
    if (count <= 0) return fail(ErrorNumber::ZERO_REPEAT_COUNT);
    state.pendingRepeat = static_cast<std::uint32_t>(count) - 1;
    state.length = 0;
    return true;
}

// How the value scan goes on after a byte.
enum class Scan { GOES_ON, VALUE_ENDS };

// No character of the value yet, and no repetition owed.
bool awaitingValue() { return state.length == 0 && state.pendingRepeat == 0; }

void startValue() {
    state.recordEndTaken = false;
    state.length = 0;
    state.mode = ValueMode::PLAIN;
    state.cutShort = false;
}

// A record end met by the scan: it counts as a blank from here, and when it
// ends the value (r* included), the record has been left already.
Scan atRecordEnd() {
    --state.connection->position;
    nextRecord();
    if (state.condition) return Scan::VALUE_ENDS;
    if (state.mode == ValueMode::DELIMITED) return Scan::GOES_ON;
    if (awaitingValue() || state.mode == ValueMode::PARENTHESISED) return Scan::GOES_ON;
    state.recordEndTaken = true;
    state.lastSeparator = BLANK;
    return Scan::VALUE_ENDS;
}

// A byte inside a delimited value: a doubled delimiter stands for itself.
Scan inDelimited(unsigned char byte, const Item& item) {
    if (byte == state.delimiter) {
        const int next = fetchByte();
        if (next == NO_BYTE) return Scan::VALUE_ENDS;
        if (next != state.delimiter) {
            closeDelimited(static_cast<unsigned char>(next));
            return Scan::VALUE_ENDS;
        }
    }
    storeDelimited(byte, item);
    return Scan::GOES_ON;
}

// Leading blanks are passed over; after a count that still owes
// repetitions a blank ends the value (r* is r null values).
Scan atBlank() {
    if (awaitingValue() || state.mode == ValueMode::PARENTHESISED) {
        skipBlankRun();
        return Scan::GOES_ON;
    }
    state.lastSeparator = BLANK;
    return Scan::VALUE_ENDS;
}

Scan atComma() {
    // A comma after blanks belongs to the separator they began.
    if (state.length == 0 && state.lastSeparator == BLANK && state.pendingRepeat == 0) {
        state.lastSeparator = COMMA;
        return Scan::GOES_ON;
    }
    if (state.mode == ValueMode::PARENTHESISED) {
        collect(COMMA);
        return Scan::GOES_ON;
    }
    state.lastSeparator = COMMA;
    return Scan::VALUE_ENDS;
}

// A byte of an undelimited value: a separator, a mark that opens or closes
// a value, a repeat count's star, or a character of the value.
Scan inUndelimited(unsigned char byte) {
    switch (byte) {
        case BLANK:
        case TAB: return atBlank();
        case COMMA: return atComma();
        case SLASH:
            state.lastSeparator = SLASH;
            return Scan::VALUE_ENDS;
        case '*': return takeRepeatCount() ? Scan::GOES_ON : Scan::VALUE_ENDS;
        case '(':
            if (state.length != 0) break;
            state.mode = ValueMode::PARENTHESISED;
            return Scan::GOES_ON;
        case ')':
            if (state.mode != ValueMode::PARENTHESISED) break;
            state.lastSeparator = BLANK;
            return Scan::VALUE_ENDS;
        case '\'':
        case '"':
            if (state.length != 0) break;
            state.mode = ValueMode::DELIMITED;
            state.delimiter = byte;
            state.lastSeparator = byte;
            return Scan::GOES_ON;
        default:
            collect(byte);
            collectRun();
            return Scan::GOES_ON;
    }
    collect(byte);
    return Scan::GOES_ON;
}

// Scans one value into the value state (and, delimited, into a text item).
void scanValue(const Item& item) {
    startValue();
    for (;;) {
        const int next = fetchByte();
        if (next == NO_BYTE) return;
        const auto byte = static_cast<unsigned char>(next);
        Scan scan;
        if (byte == CR || byte == LF) {
            scan = atRecordEnd();
        } else if (state.mode == ValueMode::DELIMITED) {
            scan = inDelimited(byte, item);
        } else {
            scan = inUndelimited(byte);
        }
        if (scan == Scan::VALUE_ENDS) return;
    }
}

// A number item takes only a plain value that fits the working buffer.
bool checkNumberValue(ErrorNumber invalid) {
    if (state.mode != ValueMode::PLAIN) return fail(ErrorNumber::QUOTED_NUMBER);
    if (state.cutShort) return fail(invalid);
    return true;
}

// The value state as a number of the item's kind; false, with the condition
// recorded, when it is not one.
bool convertValue(ItemKind kind, std::int32_t& integer, double& real, float& narrow) {
    const bool integral = kind == ItemKind::INT32;
    if (!checkNumberValue(integral ? ErrorNumber::INVALID_INTEGER : ErrorNumber::INVALID_REAL)) return false;
    ConversionResult result = integral ? convertInteger(state.work, state.length, integer)
                                       : convertReal(state.work, state.length, real);
    if (result.ok && kind == ItemKind::REAL32) result = narrowToReal32(real, narrow);
    return result.ok || fail(result.error);
}

// The value state into a text item: blank-filled to its length.
void storeText(const Item& item, bool fresh) {
    char* text = static_cast<char*>(item.address);
    const int length = item.length < 0 ? 0 : item.length;
    int filled;
    if (state.mode == ValueMode::DELIMITED && fresh) {
        filled = state.length < length ? state.length : length;  // already in place
    } else {
        const int kept = state.length < WORK_CAPACITY ? state.length : WORK_CAPACITY;
        filled = kept < length ? kept : length;
        std::memcpy(text, state.work, static_cast<std::size_t>(filled));
    }
    std::memset(text + filled, BLANK, static_cast<std::size_t>(length - filled));
}

// Stores the value state into an item; `fresh` when the value was just
// scanned, false when a repeat count stores it again.
void store(const Item& item, bool fresh) {
    if (state.length == 0) return;  // a null value leaves the variable as it was
    if (item.kind == ItemKind::TEXT) {
        storeText(item, fresh);
        return;
    }
    std::int32_t integer = 0;
    double real = 0.0;
    float narrow = 0.0f;
    if (!convertValue(item.kind, integer, real, narrow)) return;
    switch (item.kind) {
        case ItemKind::INT32: *static_cast<std::int32_t*>(item.address) = integer; return;
        case ItemKind::REAL64: *static_cast<double*>(item.address) = real; return;
        case ItemKind::REAL32: *static_cast<float*>(item.address) = narrow; return;
        case ItemKind::TEXT: return;
    }
}

void takeItem(const Item& item) {
    if (state.condition) return;  // a statement that has met a condition reads no more
    if (state.pendingRepeat > 0) {
        --state.pendingRepeat;
        store(item, false);
        return;
    }
    if (state.lastSeparator == SLASH) return;  // after a slash the items keep their values
    scanValue(item);
    if (!state.condition) store(item, true);
}

// The statement's start on its connection.
Condition startStatement(std::int32_t unit) {
    if (unit != CONSOLE_UNIT && (unit < -32767 || unit > 32767)) {
        return Condition(ErrorNumber::UNIT_NUMBER_OUT_OF_RANGE, StatementKind::NONE, {});
    }
    Condition condition;
    Connection* connection = findConnection(unit, Direction::INPUT, condition);
    if (connection == nullptr) return condition;
    state.connection = connection;
    state.console = connection == &consoleConnection(Direction::INPUT);
    // With one connection for both directions the answer goes on the line
    // after the prompt.
    if (state.console && unitTable().consoleShared) writeOwedLineEnd(*connection, 1, true);
    if (Condition started = startInput(*connection)) return started;
    state.terminal = state.console && platform::isTerminal(connection->handle);
    return {};
}

}  // namespace

void ListReader::begin(std::int32_t unit) {
    state.pendingRepeat = 0;
    state.lastSeparator = COMMA;
    state.recordEndTaken = false;
    state.condition = startStatement(unit);
}

void ListReader::getInt32(std::int32_t& value) { takeItem({ItemKind::INT32, &value, 0}); }

void ListReader::getReal32(float& value) { takeItem({ItemKind::REAL32, &value, 0}); }

void ListReader::getReal64(double& value) { takeItem({ItemKind::REAL64, &value, 0}); }

void ListReader::getText(char* text, int length) { takeItem({ItemKind::TEXT, text, length}); }

Condition ListReader::end() {
    if (!state.condition && !state.recordEndTaken) nextRecord();
    state.pendingRepeat = 0;
    return state.condition;
}

bool textEquals(const char* a, int lengthA, const char* b, int lengthB) {
    if (lengthA < 0) lengthA = 0;
    if (lengthB < 0) lengthB = 0;
    const int common = lengthA < lengthB ? lengthA : lengthB;
    if (common > 0 && std::memcmp(a, b, static_cast<std::size_t>(common)) != 0) return false;
    const char* rest = lengthA > lengthB ? a : b;
    const int restLength = lengthA > lengthB ? lengthA : lengthB;
    for (int i = common; i < restLength; ++i) {
        if (rest[i] != ' ') return false;
    }
    return true;
}

}  // namespace textio
