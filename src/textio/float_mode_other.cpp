// Processors without a flush-to-zero mode that this program knows: subnormals are always kept.
#include "textio/float_mode.h"

#if !defined(__x86_64__) && !defined(_M_X64) && !defined(__aarch64__)

namespace textio {

bool subnormalsFlushed() { return false; }
void keepSubnormals() {}
unsigned subnormalMode() { return 0; }
void restoreSubnormalMode(unsigned) {}
void flushSubnormalsForTesting() {}

}  // namespace textio

#endif
