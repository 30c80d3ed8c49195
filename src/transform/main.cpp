// The program's entry: start the text layer, run the dialogue, report what ended it and end the process.
#include "textio/errors.h"
#include "textio/units.h"
#include "transform/dialogue.h"

int main(int argc, char** argv) {
    textio::startUnits(argc, argv);
    textio::armFloatingPointTraps();
    transform::Dialogue dialogue;
    textio::endProgram(dialogue.run());
}
