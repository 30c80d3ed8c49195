// Runs one scenario of the text layer's connect, report and exit paths, named by the first argument.
#include <cfloat>
#include <fenv.h>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "textio/errors.h"
#include "textio/float_checks.h"
#include "textio/units.h"

using namespace textio;

namespace {

// Each step of a scenario ends the program through its end, as the
// program's front end does, when it returns a condition.
void check(const Condition& condition) {
    if (condition) endProgram(condition);
}

void connect(std::int32_t unit, const char* name) { check(openUnit(unit, name, static_cast<int>(std::strlen(name)))); }

Connection& outputOf(std::int32_t unit) {
    Condition condition;
    Connection* connection = findConnection(unit, Direction::OUTPUT, condition);
    check(condition);
    check(startOutput(*connection));
    return *connection;
}

void bufferRecord(std::int32_t unit, const char* text) {
    check(appendToBuffer(outputOf(unit), text, static_cast<int>(std::strlen(text)), StatementKind::WRITE));
}

volatile double zero = 0.0;
volatile double largest = DBL_MAX;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string_view scenario = argv[1];
    // The scenario's own arguments are the ones a blank file name takes.
    startUnits(argc - 1, argv + 1);
    // Where no trap can be armed, a fault is found in the flags, as the
    // program's computation finds it.
    const bool trapped = armFloatingPointTraps();
    auto show = [trapped](double value) {
        if (!trapped) check(raisedFlagsCondition());
        std::printf("%f", value);
    };

    if (scenario == "open") {            // connect unit 1 to argv[2]
        connect(1, argv[2]);
    } else if (scenario == "ask") {      // blank name: the name comes from arguments or the prompt
        check(openUnit(1, "    ", 4));
        Condition condition;
        Connection* connection = findConnection(1, Direction::INPUT, condition);
        std::printf("[%s]", connection->fileName);
        std::fflush(stdout);
    } else if (scenario == "read-report") {
        check(Condition(ErrorNumber::END_OF_FILE, StatementKind::READ, "spectrum.dat"));
    } else if (scenario == "none-report") {
        check(Condition(ErrorNumber::UNIT_NUMBER_OUT_OF_RANGE, StatementKind::NONE, ""));
    } else if (scenario == "rows-then-error") {  // rows buffered in argv[2], then a failure elsewhere
        connect(2, argv[2]);
        bufferRecord(2, " row one\r\n");
        bufferRecord(2, " row two\r\n");
        check(Condition(ErrorNumber::INVALID_REAL, StatementKind::READ, "CON"));
    } else if (scenario == "write-fails") {      // a record that cannot be written out: argv[2] is /dev/full
        connect(2, argv[2]);
        check(writeBytes(outputOf(2), " row\r\n", 6, StatementKind::WRITE));
    } else if (scenario == "close-fails") {      // buffered rows on a full device, disconnected
        connect(2, argv[2]);
        bufferRecord(2, " row\r\n");
        check(closeUnit(2));
    } else if (scenario == "exit-fails") {       // buffered rows that the normal end cannot write
        connect(2, argv[2]);
        connect(3, argv[3]);
        bufferRecord(2, " lost\r\n");
        bufferRecord(3, " kept?\r\n");
        endProgram({});
    } else if (scenario == "divide") {
        show(1.0 / zero);
    } else if (scenario == "overflow") {
        show(largest * 2.0);
    } else if (scenario == "invalid") {
        show(zero / zero);
    } else if (scenario == "flags") {            // an exception found in the flags, not by a trap
        FloatingPointKind kind;
        if (trappedKindFromFlags(FE_OVERFLOW | FE_INEXACT, kind)) check(Condition(kind));
    } else if (scenario == "console") {          // one shared console connection or two
        const char* text = unitTable().consoleShared ? "shared" : "separate";
        platform::writeAll(1, text, static_cast<int>(std::strlen(text)));
    } else if (scenario == "pending-line-end") { // a console line without its line end at the end
        platform::writeAll(1, "prompt", 6);
        consoleConnection(Direction::OUTPUT).lineEndPending = true;
    } else {
        return 2;
    }
    endProgram({});
}
