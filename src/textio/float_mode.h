// The processor's flush-to-zero and denormals-are-zero modes, one file per instruction set behind this interface.
//
// Every row is defined with subnormal numbers kept as they are. A process
// starts with both modes off and the program never sets them, but a host
// that loads other code (a Python interpreter, say) may arrive with them on.
#pragma once

namespace textio {

// True when the calling thread flushes subnormal results or operands to zero.
bool subnormalsFlushed();

// Turns both modes off on the calling thread.
void keepSubnormals();

// The modes as they stand, and putting them back: the C runtime's saved
// environment does not hold them everywhere (Windows).
unsigned subnormalMode();
void restoreSubnormalMode(unsigned mode);

// Turns them on, for the tests of a host that arrives so.
void flushSubnormalsForTesting();

}  // namespace textio
