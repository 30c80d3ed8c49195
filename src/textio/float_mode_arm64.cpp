// Flush-to-zero (FPCR bit 24, FZ) on aarch64, which covers results and operands alike.
#include "textio/float_mode.h"

#if defined(__aarch64__)

#include <cstdint>

namespace textio {

namespace {
// Same bit in the read, clear and set functions below; aarch64 has no separate denormals-are-zero
// bit to handle.
constexpr std::uint64_t FLUSH_TO_ZERO = std::uint64_t{1} << 24;

std::uint64_t controlRegister() {
    std::uint64_t value;
    // volatile keeps each register read from being dropped or reused across a write in between.
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}

void setControlRegister(std::uint64_t value) { asm volatile("msr fpcr, %0" : : "r"(value)); }
}  // namespace

bool subnormalsFlushed() { return (controlRegister() & FLUSH_TO_ZERO) != 0; }

void keepSubnormals() { setControlRegister(controlRegister() & ~FLUSH_TO_ZERO); }

// Reduced to 1 or 0, since restoreSubnormalMode only asks whether the value is nonzero.
unsigned subnormalMode() { return (controlRegister() & FLUSH_TO_ZERO) != 0 ? 1u : 0u; }

void restoreSubnormalMode(unsigned mode) {
    // Read, modify, write, so the other FPCR fields, such as the rounding mode, are left as they
    // are.
    setControlRegister(mode != 0 ? controlRegister() | FLUSH_TO_ZERO : controlRegister() & ~FLUSH_TO_ZERO);
}

void flushSubnormalsForTesting() { setControlRegister(controlRegister() | FLUSH_TO_ZERO); }

}  // namespace textio

#endif
