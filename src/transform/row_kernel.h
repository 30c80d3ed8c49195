// What every instruction set's file of the fast f' rows shares: the divider-only kernel, written once for every
// vector width, the entries of the kernel registry, and the list each such file exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the f' kernels need IEEE arithmetic: build without -ffast-math (it also flushes subnormals to zero)"
#endif

#include "transform/kk_sum.h"
#include "transform/row_kernels.h"

// The instruction sets beyond the portable one that this build has kernels for.
#if defined(__x86_64__) || defined(_M_X64)
#define KKF_X86_64_KERNELS 1
#endif
#if defined(__aarch64__)
#define KKF_ARM64_KERNELS 1
#endif

namespace transform {

#define KKF_KERNEL_INLINE __attribute__((always_inline)) inline

// One step with the weights of every lane: exactly the terms of sumTerm.
template <typename V, int L>
KKF_KERNEL_INLINE void weightedStep(const RowTerms& terms, const std::int64_t (&rows)[L], std::int64_t j, const V& w2,
                                    V& acc, V& previous) {
    V weight;
    for (int l = 0; l < L; ++l) {
        weight[l] = (j == rows[l] || j - rows[l] == 1) ? static_cast<double>(SINGULAR_WEIGHT)
                                                       : static_cast<double>(UNIT_WEIGHT);
    }
    const V d1 = w2 - terms.squares[j] * weight;
    const V t1 = (terms.fpp[j] / d1) * terms.omega[j];
    const V d2 = w2 * weight - terms.squares[j - 1];
    const V t2 = (terms.fpp[j - 1] / d2) * terms.omega[j - 1];
    const V s = ((t1 + t2) * terms.widths[j]) / PI_SINGLE;
    acc = acc + s;
    previous = t1;
}

// Steps from .. to, where every lane has weight 1 at j and at j - 1: then t2
// of step j is t1 of step j - 1, the same operations on the same operands
// (the factor 1.0 on a square is exact), so it is taken over.
template <typename V>
KKF_KERNEL_INLINE void unitSteps(const RowTerms& terms, std::int64_t from, std::int64_t to, const V& w2, V& acc,
                                 V& previous) {
    V carried = previous;
    V sum = acc;
    for (std::int64_t j = from; j <= to; ++j) {
        const V d1 = w2 - terms.squares[j];
        const V t1 = (terms.fpp[j] / d1) * terms.omega[j];
        const V s = ((t1 + carried) * terms.widths[j]) / PI_SINGLE;
        sum = sum + s;
        carried = t1;
    }
    acc = sum;
    previous = carried;
}

// Rows first .. first + count - 1 in the lanes (the last row repeated in the
// spare lanes), each lane the sequence of principalValueSum for its row.
template <typename V, int L = static_cast<int>(sizeof(V) / sizeof(double))>
KKF_KERNEL_INLINE void sumLanes(const RowTerms& terms, std::int32_t first, int count, double* fp) {
    const std::int64_t last = terms.last;
    if (last - 1 < 1) {
        for (int l = 0; l < count; ++l) fp[l] = 0.0;
        return;
    }
    std::int64_t rows[L];
    V w2;
    for (int l = 0; l < L; ++l) {
        rows[l] = static_cast<std::int64_t>(first) + (l < count ? l : count - 1);
        w2[l] = terms.omega[rows[l]] * terms.omega[rows[l]];
    }
    V acc = {};
    V previous = {};

    // Step 2 has no earlier t1 to take over; steps rows[0] .. rows[L-1] + 2
    // hold a weight or follow one in some lane.
    weightedStep<V, L>(terms, rows, 2, w2, acc, previous);
    const std::int64_t low = rows[0] > 3 ? rows[0] : 3;
    const std::int64_t high = rows[L - 1] + 2 < last ? rows[L - 1] + 2 : last;
    unitSteps<V>(terms, 3, low - 1 < last ? low - 1 : last, w2, acc, previous);
    for (std::int64_t j = low; j <= high; ++j) weightedStep<V, L>(terms, rows, j, w2, acc, previous);
    unitSteps<V>(terms, high + 1 > low ? high + 1 : low, last, w2, acc, previous);

    for (int l = 0; l < count; ++l) fp[l] = acc[l];
}

// The registry entry of a divider-only kernel on vectors V of doubles: one vector of rows a block.
template <typename V>
constexpr RowKernel dividerKernel(std::string_view name, RowKernelFunction sum, bool (*processorRuns)()) {
    constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(double));
    return RowKernel{name, lanes, lanes, sum, processorRuns};
}

// What an instruction set's file exports: its kernels, the divider-only ones first and each FMA family's
// mixes together, and its FMA families' probes; row_kernels.cpp joins them in one registry.
struct InstructionSetKernels {
    std::span<const RowKernel> kernels;
    std::span<const ExactFmaProbes> probes;
};

// The most kernels and FMA families one file may list, so that the registry has room for all of them in
// static storage; instructionSetOf checks each file's lists when it compiles.
inline constexpr std::size_t MAX_INSTRUCTION_SET_KERNELS = 16;
inline constexpr std::size_t MAX_INSTRUCTION_SET_FAMILIES = 4;

template <std::size_t KERNELS, std::size_t FAMILIES = 0>
constexpr InstructionSetKernels instructionSetOf(const RowKernel (&kernels)[KERNELS],
                                                 std::span<const ExactFmaProbes, FAMILIES> probes = {}) {
    static_assert(KERNELS <= MAX_INSTRUCTION_SET_KERNELS && FAMILIES <= MAX_INSTRUCTION_SET_FAMILIES,
                  "more kernels or families than the registry has room for");
    return {kernels, probes};
}

namespace portable {
InstructionSetKernels instructionSet();
}

#if defined(KKF_X86_64_KERNELS)
namespace x86 {
InstructionSetKernels instructionSet();
}
#endif

#if defined(KKF_ARM64_KERNELS)
namespace arm64 {
InstructionSetKernels instructionSet();
}
#endif

}  // namespace transform
