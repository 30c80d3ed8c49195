// Flush-to-zero (MXCSR bit 15) and denormals-are-zero (bit 6) on x86-64.
#include "textio/float_mode.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <xmmintrin.h>

namespace textio {

namespace {
constexpr unsigned FLUSH_TO_ZERO = 1u << 15;
constexpr unsigned DENORMALS_ARE_ZERO = 1u << 6;
}  // namespace

bool subnormalsFlushed() { return (_mm_getcsr() & (FLUSH_TO_ZERO | DENORMALS_ARE_ZERO)) != 0; }

void keepSubnormals() { _mm_setcsr(_mm_getcsr() & ~(FLUSH_TO_ZERO | DENORMALS_ARE_ZERO)); }

// Returns the raw masked bits, for example 0x8040 with both modes on, which restoreSubnormalMode
// takes back unchanged.
unsigned subnormalMode() { return _mm_getcsr() & (FLUSH_TO_ZERO | DENORMALS_ARE_ZERO); }

void restoreSubnormalMode(unsigned mode) {
    // Clears both bits, then sets only those bits of mode, so rounding, exception masks and flags
    // in MXCSR stay unchanged.
    _mm_setcsr((_mm_getcsr() & ~(FLUSH_TO_ZERO | DENORMALS_ARE_ZERO)) | (mode & (FLUSH_TO_ZERO | DENORMALS_ARE_ZERO)));
}

void flushSubnormalsForTesting() { _mm_setcsr(_mm_getcsr() | FLUSH_TO_ZERO | DENORMALS_ARE_ZERO); }

}  // namespace textio

#endif
