// The whole program with no floating-point trap armed, as on a processor that cannot trap: every fault is found through the exception flags.
#include "textio/errors.h"
#include "textio/units.h"
#include "transform/dialogue.h"

int main(int argc, char** argv) {
    textio::startUnits(argc, argv);
    transform::Dialogue dialogue;
    textio::endProgram(dialogue.run());
}
