// Conditions as values, their reports, the floating-point traps and the program's end.
#include "textio/errors.h"

#include <csignal>
#include <cfenv>
#include <cstdlib>
#include <cstring>

#include "textio/float_flags.h"
#include "textio/number_text.h"
#include "textio/platform.h"
#include "textio/units.h"

namespace textio {

namespace {

// Null means the process ends through std::_Exit; setProcessEndForTesting puts a harness handler
// here, and null puts the real end back.
ProcessEndHandler processEndHandler = nullptr;

// Set when the exit processing starts: it runs once, and a condition met
// inside it ends the process instead of starting another end.
volatile std::sig_atomic_t exitProcessingStarted = 0;

// Gives the text that follows the letter and number. The four named statements end in "(" so the
// connection name comes next. MATH puts its message on a new line after "- ". NONE, and any value
// outside the enum, also break the line before the message.
std::string_view statementText(StatementKind kind) {
    switch (kind) {
        case StatementKind::OPEN: return ": OPEN(";
        case StatementKind::CLOSE: return ": CLOSE(";
        case StatementKind::READ: return ": READ(";
        case StatementKind::WRITE: return ": WRITE(";
        case StatementKind::MATH: return ": MATH\r\n- ";
        case StatementKind::NONE: break;
    }
    return "\r\n- ";
}

// True only for the statements whose report shows the connection name in parentheses.
bool namesConnection(StatementKind kind) {
    return kind == StatementKind::OPEN || kind == StatementKind::CLOSE ||
           kind == StatementKind::READ || kind == StatementKind::WRITE;
}

// The report is assembled in a fixed buffer and leaves in one write.
class ReportText {
public:
    // Copies only as much of the piece as still fits and drops the rest, so length_ never goes
    // past the buffer; once the buffer is full, room is zero and nothing more is copied.
    void add(std::string_view piece) {
        if (piece.empty()) return;
        std::size_t room = sizeof text_ - length_;
        std::size_t count = piece.size() < room ? piece.size() : room;
        std::memcpy(text_ + length_, piece.data(), count);
        length_ += count;
    }
    // integerText fills digits and returns the count of characters it wrote; that count becomes
    // the piece's length.
    void addNumber(int number) {
        char digits[MAX_NUMBER_TEXT];
        add(std::string_view(digits, static_cast<std::size_t>(integerText(number, digits))));
    }
    // Writes just the first length_ bytes; the buffer is never terminated, so nothing may read it
    // as a C string.
    void writeTo(int handle) const {
        platform::writeAll(handle, text_, static_cast<int>(length_));  // nothing is left to tell a failure to
    }

private:
    // Room for a full connection name plus 256 bytes for the prefix, letter, number, statement
    // text, message and line ends.
    char text_[MAX_NAME_LENGTH + 256];
    std::size_t length_ = 0;
};

// The kind of a trapped exception delivered with its FE_* flag.
void onTrappedFlag(int flag) {
    // A flag other than underflow or inexact that carries none of the invalid, divide-by-zero or
    // overflow bits stays INVALID, because trappedKindFromFlags leaves kind unchanged when it
    // returns false.
    FloatingPointKind kind = FloatingPointKind::INVALID;
    // Underflow and inexact are matched here because trappedKindFromFlags recognises only the
    // other three.
    if (flag == FE_UNDERFLOW) {
        kind = FloatingPointKind::UNDERFLOW;
    } else if (flag == FE_INEXACT) {
        kind = FloatingPointKind::INEXACT;
    } else {
        trappedKindFromFlags(flag, kind);
    }
    // endProgram does not return, so the trapped computation never resumes.
    endProgram(Condition(kind));
}

// The message line of a MATH condition.
std::string_view mathMessage(FloatingPointKind kind) {
    switch (kind) {
        case FloatingPointKind::INVALID: return "floating-point error: invalid";
        case FloatingPointKind::DENORMAL: return "floating-point error: denormal";
        case FloatingPointKind::DIVIDE_BY_ZERO: return "floating-point error: divide by zero";
        case FloatingPointKind::OVERFLOW: return "floating-point error: overflow";
        case FloatingPointKind::UNDERFLOW: return "floating-point error: underflow";
        case FloatingPointKind::INEXACT: return "floating-point error: inexact";
        case FloatingPointKind::SQUARE_ROOT: return "floating-point error: square root";
        case FloatingPointKind::STACK_OVERFLOW: return "floating-point error: stack overflow";
        case FloatingPointKind::STACK_UNDERFLOW: return "floating-point error: stack underflow";
    }
    // A value outside the enum, such as one made by a cast, reports as invalid.
    return "floating-point error: invalid";
}

}  // namespace

std::string_view errorMessage(ErrorNumber number) {
    switch (number) {
        case ErrorNumber::INTEGER_TOO_LARGE: return "integer value out of range";
        case ErrorNumber::INVALID_INTEGER: return "invalid character in integer value";
        case ErrorNumber::REAL_TOO_LARGE: return "real value too large";
        case ErrorNumber::INVALID_REAL: return "invalid real value";
        case ErrorNumber::REAL32_OUT_OF_RANGE: return "real value out of range for single precision";
        case ErrorNumber::DEVICE_NOT_SEQUENTIAL: return "device connected for other than sequential access";
        case ErrorNumber::KIND_CHANGED_ON_RECONNECT: return "connection properties changed on a repeated connect";
        case ErrorNumber::KEEP_FOR_SCRATCH: return "KEEP given for a scratch file";
        case ErrorNumber::SECOND_RADIX_MARK: return "second radix mark in integer value";
        case ErrorNumber::RADIX_OUT_OF_RANGE: return "radix out of range in integer value";
        case ErrorNumber::UNIT_NUMBER_OUT_OF_RANGE: return "unit number out of range";
        case ErrorNumber::REMOVE_REFUSED: return "file cannot be removed: access denied";
        case ErrorNumber::CONSOLE_LINE_TOO_LONG: return "console input line too long";
        case ErrorNumber::INVALID_NAME: return "invalid file name or argument";
        case ErrorNumber::NAME_CONNECTED_ELSEWHERE: return "file already connected to another unit";
        case ErrorNumber::ACCESS_DENIED: return "access denied";
        case ErrorNumber::FILE_EXISTS: return "file already exists";
        case ErrorNumber::PATH_NOT_FOUND: return "file or directory not found";
        case ErrorNumber::TOO_MANY_OPEN_FILES: return "too many open files";
        case ErrorNumber::UNIT_TABLE_FULL: return "too many units connected";
        case ErrorNumber::WRITE_REFUSED: return "write refused";
        case ErrorNumber::NO_SPACE_LEFT: return "no space left on device";
        case ErrorNumber::READ_FAILED: return "read failed";
        case ErrorNumber::END_OF_FILE: return "end of file encountered";
        case ErrorNumber::ZERO_REPEAT_COUNT: return "repeat count is zero";
        case ErrorNumber::SECOND_REPEAT_COUNT: return "second repeat count in value";
        case ErrorNumber::QUOTED_NUMBER: return "quoted or parenthesised value where a number is read";
        case ErrorNumber::OUT_OF_MEMORY: return "not enough memory for the connection";
    }
    // A number not listed, reached through a cast, gets this line.
    return "unknown condition";
}

std::string_view floatingPointKindText(FloatingPointKind kind) {
    switch (kind) {
        case FloatingPointKind::INVALID: return "invalid";
        case FloatingPointKind::DENORMAL: return "denormal";
        case FloatingPointKind::DIVIDE_BY_ZERO: return "divide by zero";
        case FloatingPointKind::OVERFLOW: return "overflow";
        case FloatingPointKind::UNDERFLOW: return "underflow";
        case FloatingPointKind::INEXACT: return "inexact";
        case FloatingPointKind::SQUARE_ROOT: return "square root";
        case FloatingPointKind::STACK_OVERFLOW: return "stack overflow";
        case FloatingPointKind::STACK_UNDERFLOW: return "stack underflow";
    }
    return "invalid";
}

// A name longer than name_ keeps only its first MAX_NAME_LENGTH bytes; name_ is not terminated,
// and name() relies on nameLength_ instead.
Condition::Condition(ErrorNumber number, StatementKind kind, std::string_view name)
    : letter_('F'), kind_(kind), number_(static_cast<int>(number)) {
    nameLength_ = name.size() < sizeof name_ ? name.size() : sizeof name_;
    // An empty name skips the copy, so its data pointer is never used.
    if (nameLength_ > 0) std::memcpy(name_, name.data(), nameLength_);
}

// number_ holds the kind's own value, for example 6103 for DIVIDE_BY_ZERO; the name stays empty.
Condition::Condition(FloatingPointKind kind)
    : letter_('M'), kind_(StatementKind::MATH), number_(static_cast<int>(kind)) {}

// The letter decides which table reads number_, since numbers repeat across them: 6101 is
// INVALID_INTEGER under F but INVALID under M. The default condition, with letter 0, gives an
// empty message.
std::string_view Condition::message() const {
    if (letter_ == 'M') return mathMessage(static_cast<FloatingPointKind>(number_));
    if (letter_ == 'F') return errorMessage(static_cast<ErrorNumber>(number_));
    return {};
}

// For example, F6413 on OPEN of data.txt writes "\r\nrun-time error F6413: OPEN(data.txt)\r\n-
// file already connected to another unit\r\n". M6101 writes "\r\nrun-time error M6101: MATH\r\n-
// floating-point error: invalid\r\n".
void writeReport(const Condition& condition) {
    const StatementKind kind = condition.kind();
    const std::string_view message = condition.message();
    const char letter = condition.letter();
    ReportText report;
    report.add("\r\nrun-time error ");
    report.add(std::string_view(&letter, 1));
    report.addNumber(condition.number());
    report.add(statementText(kind));
    if (namesConnection(kind)) {
        report.add(condition.name());
        // With no message, the line ends after ")" without the "- " lead.
        report.add(message.empty() ? ")\r\n" : ")\r\n- ");
    }
    report.add(message);
    report.add("\r\n");
    // Handle 2 is standard error.
    report.writeTo(2);
}

// Example: FE_DIVBYZERO | FE_OVERFLOW gives DIVIDE_BY_ZERO, because invalid is tested first and is
// absent here.
bool trappedKindFromFlags(int flags, FloatingPointKind& kind) {
    if (flags & FE_INVALID) {
        kind = FloatingPointKind::INVALID;
    } else if (flags & FE_DIVBYZERO) {
        kind = FloatingPointKind::DIVIDE_BY_ZERO;
    } else if (flags & FE_OVERFLOW) {
        kind = FloatingPointKind::OVERFLOW;
    } else {
        return false;
    }
    return true;
}

// The result is the platform's; onTrappedFlag gets the single FE_* flag of each trap.
bool armFloatingPointTraps() { return platform::armFloatingPointTraps(onTrappedFlag); }

Condition closeAllUnits() {
    // A later call returns no condition at once, including one made through endProgram while the
    // closing below is still running.
    if (exitProcessingStarted) return {};
    // Set before the loop so that re-entry is caught. It stays set after a failed close, so later
    // calls never close the remaining units.
    exitProcessingStarted = 1;
    UnitTable& table = unitTable();
    for (int entry = 0; entry < MAX_CONNECTED_UNITS; ++entry) {
        if (table.unit[entry] == FREE_UNIT) continue;
        // Connections marked deleteOnClose are closed with DELETE, all others with KEEP.
        const Disposition disposition = table.connection[entry].deleteOnClose ? Disposition::DELETE : Disposition::KEEP;
        // Returns at the first failing close, leaving later entries connected and the console line
        // end unwritten.
        if (Condition condition = closeUnit(table.unit[entry], disposition)) return condition;
    }
    // Reached only after every connected unit has closed without a condition.
    writeOwedLineEnd(consoleConnection(Direction::OUTPUT), 1);
    return {};
}

void endProgram(const Condition& condition, int status) {
    // The caller's condition is reported before the units close, and the status becomes 1 whatever
    // was passed.
    if (condition) {
        writeReport(condition);
        status = 1;
    }
    // Met while the exit processing runs, the report above is the last thing
    // the process does: the exit processing has started and returns at once.
    if (Condition late = closeAllUnits()) {
        writeReport(late);
        status = 1;
    }
    // The handler receives the final status only after the report and the exit processing have
    // both run.
    if (processEndHandler != nullptr) {
        processEndHandler(status);
        std::abort();  // a harness handler that returns has broken its promise
    }
    // std::_Exit ends at once, without running atexit handlers or flushing stdio streams.
    std::_Exit(status);
}

// Clearing the flag lets closeAllUnits run its loop again instead of returning at once.
void resetExitStateForTesting() { exitProcessingStarted = 0; }

void setProcessEndForTesting(ProcessEndHandler handler) { processEndHandler = handler; }

}  // namespace textio
