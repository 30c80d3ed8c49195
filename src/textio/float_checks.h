// Floating-point exceptions found through the sticky exception flags: checkpoints, checked replays, and the host's environment put aside.
//
// The computation runs with or without hardware traps. Where the traps are
// armed, a fault ends the program at the faulting operation. Where they are
// not (processors that cannot trap, worker threads, hosts that keep them
// masked), the flags are tested at fixed checkpoints; a checkpoint that
// shows invalid, divide by zero or overflow is computed again with
// CheckedReal, one operation at a time, so that the MATH condition returned
// names the kind of the first faulting operation, exactly as the trap would
// have.
//
// WebAssembly keeps no exception flags. There a checkpoint asks the values
// instead: every fault leaves an infinity or a NaN, which each later
// addition, subtraction and multiplication passes on, and each division
// that has it as dividend; only a division by an infinity (x / inf = 0)
// hides it. So a computation whose results are all finite and whose
// divisors were all finite met no fault, and any other is replayed with
// CheckedReal, which tells each operation's kind from its operands and
// result as the flags would.
#pragma once

#include <cfenv>

#include "textio/errors.h"
#include "textio/float_flags.h"
#if defined(_WIN32) && defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace textio {

// The exceptions that end the program with a MATH report.
inline constexpr int TRAPPED_FLAGS = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

#if defined(_WIN32) && defined(__x86_64__)
// The Windows C runtime asks the processor whether it has SSE (cpuid) at
// every flag test, which costs microseconds under a hypervisor, at every
// grid point. On x64 every double operation is an SSE one, so the flags are
// those of MXCSR, whose bits are the FE_* values.
static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08, "FE_* are not the MXCSR bits");
inline void clearTrappedFlags() { _mm_setcsr(_mm_getcsr() & ~static_cast<unsigned>(TRAPPED_FLAGS)); }
inline bool trappedFlagsRaised() { return (_mm_getcsr() & static_cast<unsigned>(TRAPPED_FLAGS)) != 0; }
#else
inline void clearTrappedFlags() { std::feclearexcept(TRAPPED_FLAGS); }
inline bool trappedFlagsRaised() { return std::fetestexcept(TRAPPED_FLAGS) != 0; }
#endif

#if defined(KKF_NO_EXCEPTION_FLAGS)
inline constexpr bool EXCEPTION_FLAGS_KEPT = false;
#else
inline constexpr bool EXCEPTION_FLAGS_KEPT = true;
#endif

// True when the computation since clearTrappedFlags() may have raised
// invalid, divide by zero or overflow: the exception flags tell; where there
// are none, `valuesShowFault()` does, the caller's test of its results and
// divisors (true when one is not finite), and it is called only there.
template <typename ValueTest>
bool faultSuspected(ValueTest&& valuesShowFault) {
    if constexpr (EXCEPTION_FLAGS_KEPT) {
        return trappedFlagsRaised();
    } else {
        return valuesShowFault();
    }
}

// The trapped kind that the operation a op b = result raised, told from the
// values alone, in the flags' priority: invalid for a NaN from operands that
// are not NaN (the reader and the front ends never pass a signalling NaN),
// divide by zero for a finite nonzero dividend over a zero divisor, overflow
// for an infinity from finite operands. False when it raised none of them.
bool trappedKindFromValues(double a, double b, double result, bool division, FloatingPointKind& kind);

// The MATH condition of the raised trapped flag, if any (invalid before
// divide by zero before overflow); no condition when none is raised.
Condition raisedFlagsCondition();

// A checked replay on the calling thread: startCheckedReplay clears the
// flags and the replay's record; each CheckedReal operation then notes the
// kind of the first one that raises a trapped flag; checkedReplayFault
// returns it as a MATH condition (no condition when none faulted).
void startCheckedReplay();
void noteCheckedOperation();
Condition checkedReplayFault();

// Runs `replay`, a computation in CheckedReal, and returns the MATH
// condition of its first faulting operation.
template <typename Replay>
Condition firstFaultOf(Replay&& replay) {
    startCheckedReplay();
    replay();
    return checkedReplayFault();
}

// Where no flags are kept, each CheckedReal operation notes its kind from
// its operands and result instead (trappedKindFromValues).
void noteCheckedValues(double a, double b, double result, bool division);

// A 64-bit real whose every operation is rounded on its own and tested at
// once: the first one that raises a trapped flag (or, without flags, whose
// values show a fault) is the replay's fault (see firstFaultOf).
class CheckedReal {
public:
    CheckedReal() = default;
    CheckedReal(double value) : value_(value) {}  // NOLINT: widened like a plain real
    double value() const { return value_; }

    friend CheckedReal operator+(CheckedReal a, CheckedReal b) { return tested(a.value_ + b.value_, a, b, false); }
    friend CheckedReal operator-(CheckedReal a, CheckedReal b) { return tested(a.value_ - b.value_, a, b, false); }
    friend CheckedReal operator*(CheckedReal a, CheckedReal b) { return tested(a.value_ * b.value_, a, b, false); }
    friend CheckedReal operator/(CheckedReal a, CheckedReal b) { return tested(a.value_ / b.value_, a, b, true); }

private:
    // The result passes through memory that the compiler must treat as
    // observable: the operation happens before the test, and the next
    // operation reads its operand only after it.
    static CheckedReal tested(double result, CheckedReal a, CheckedReal b, bool division) {
        volatile double kept = result;
        if constexpr (EXCEPTION_FLAGS_KEPT) {
            noteCheckedOperation();
        } else {
            noteCheckedValues(a.value_, b.value_, kept, division);
        }
        return CheckedReal(kept);
    }

    double value_ = 0.0;
};

// The arithmetic of a computation, whoever calls it: on entry the caller's
// environment is saved, every trap masked, the flags cleared, rounding set
// to nearest and subnormals kept (no flush to zero); on leaving the caller's
// environment comes back whole.
class FloatingPointScope {
public:
    FloatingPointScope();
    ~FloatingPointScope();
    FloatingPointScope(const FloatingPointScope&) = delete;
    FloatingPointScope& operator=(const FloatingPointScope&) = delete;

private:
    std::fenv_t saved_;
    unsigned savedSubnormalMode_;
};

}  // namespace textio
