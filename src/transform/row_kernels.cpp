// The table of the fast f' rows' kernels and the choice among them: the one place that knows which instruction sets exist.
#include "transform/row_kernels.h"

#include "textio/float_mode.h"

#include "transform/row_kernel.h"

namespace transform {

ExactFmaCounters ExactFmaCounts;

namespace {

bool everyProcessor() { return true; }

constexpr RowKernel KERNELS[] = {
    // The divider-only kernels: one vector of rows, both divisions of every term on the divider.
    {"portable2", 2, 2, portable::sumLanes2, everyProcessor},
    {"portable4", 4, 4, portable::sumLanes4, everyProcessor},
#if defined(KKF_X86_64_KERNELS)
    {"avx2", 4, 4, x86::sumLanesAvx2, x86::processorRunsAvx2},
    {"avx512", 8, 8, x86::sumLanesAvx512, x86::processorRunsAvx512},
    // Blocks of four vectors, the division by PI_SINGLE without the divider, P(j)/d1 in a mix.
    {"avx2-exact-d4f0", 4, 16, x86::sumBlockAvx2ExactFmaD4F0, x86::processorRunsAvx2ExactFma, "avx2-exact", 4, 0},
    {"avx2-exact-d3f1", 4, 16, x86::sumBlockAvx2ExactFmaD3F1, x86::processorRunsAvx2ExactFma, "avx2-exact", 3, 1},
    {"avx2-exact-d2f2", 4, 16, x86::sumBlockAvx2ExactFmaD2F2, x86::processorRunsAvx2ExactFma, "avx2-exact", 2, 2},
    {"avx2-exact-d1f3", 4, 16, x86::sumBlockAvx2ExactFmaD1F3, x86::processorRunsAvx2ExactFma, "avx2-exact", 1, 3},
    {"avx2-exact-d0f4", 4, 16, x86::sumBlockAvx2ExactFmaD0F4, x86::processorRunsAvx2ExactFma, "avx2-exact", 0, 4},
    {"avx512-exact-d4f0", 8, 32, x86::sumBlockAvx512ExactFmaD4F0, x86::processorRunsAvx512ExactFma, "avx512-exact", 4, 0},
    {"avx512-exact-d3f1", 8, 32, x86::sumBlockAvx512ExactFmaD3F1, x86::processorRunsAvx512ExactFma, "avx512-exact", 3, 1},
    {"avx512-exact-d2f2", 8, 32, x86::sumBlockAvx512ExactFmaD2F2, x86::processorRunsAvx512ExactFma, "avx512-exact", 2, 2},
    {"avx512-exact-d1f3", 8, 32, x86::sumBlockAvx512ExactFmaD1F3, x86::processorRunsAvx512ExactFma, "avx512-exact", 1, 3},
    {"avx512-exact-d0f4", 8, 32, x86::sumBlockAvx512ExactFmaD0F4, x86::processorRunsAvx512ExactFma, "avx512-exact", 0, 4},
#endif
#if defined(KKF_ARM64_KERNELS)
    {"neon-exact-d4f0", 2, 8, arm64::sumBlockNeonExactFmaD4F0, everyProcessor, "neon-exact", 4, 0},
    {"neon-exact-d2f2", 2, 8, arm64::sumBlockNeonExactFmaD2F2, everyProcessor, "neon-exact", 2, 2},
    {"neon-exact-d1f3", 2, 8, arm64::sumBlockNeonExactFmaD1F3, everyProcessor, "neon-exact", 1, 3},
    {"neon-exact-d0f4", 2, 8, arm64::sumBlockNeonExactFmaD0F4, everyProcessor, "neon-exact", 0, 4},
#endif
};

constexpr ExactFmaProbes PROBES[] = {
#if defined(KKF_X86_64_KERNELS)
    {"avx2-exact", 4, x86::processorRunsAvx2ExactFma, x86::probePiAvx2ExactFma, x86::probeAcceptedAvx2ExactFma,
     x86::probeQuotientsAvx2ExactFma},
    {"avx512-exact", 8, x86::processorRunsAvx512ExactFma, x86::probePiAvx512ExactFma,
     x86::probeAcceptedAvx512ExactFma, x86::probeQuotientsAvx512ExactFma},
#endif
#if defined(KKF_ARM64_KERNELS)
    {"neon-exact", 2, everyProcessor, arm64::probePiNeonExactFma, arm64::probeAcceptedNeonExactFma,
     arm64::probeQuotientsNeonExactFma},
#endif
    {"", 0, nullptr, nullptr, nullptr, nullptr},
};

// The mix a family starts with before any timing. On Intel's AVX-512 processors the divider does
// 0.60 ns a value at every width, and half the quotients on the FMA units measured fastest; AMD's
// 512-bit divider is four times faster per value and its FMA units are fewer: there every quotient on
// the divider measured fastest (0.33 ns a term, against 0.36 with a quarter on the FMA units).
int defaultFmaVectors() {
#if defined(KKF_X86_64_KERNELS)
    if (__builtin_cpu_is("amd")) return 0;
    return 2;
#else
    return 4;
#endif
}

std::span<const RowKernel> familyOf(const RowKernel& kernel) {
    const RowKernel* begin = &kernel;
    const RowKernel* end = &kernel + 1;
    if (kernel.family.empty()) return {begin, end};
    while (begin > KERNELS && (begin - 1)->family == kernel.family) --begin;
    while (end < std::end(KERNELS) && end->family == kernel.family) ++end;
    return {begin, end};
}

}  // namespace

std::span<const RowKernel> rowKernels() { return KERNELS; }

bool subnormalsKept() { return !textio::subnormalsFlushed(); }

const RowKernel& preferredRowKernel() {
    const bool fmaAllowed = subnormalsKept();
    const RowKernel* divider = &KERNELS[0];
    const RowKernel* family = nullptr;
    for (const RowKernel& kernel : KERNELS) {
        if (!kernel.processorRuns()) continue;
        if (kernel.family.empty()) {
            divider = &kernel;
        } else if (fmaAllowed) {
            family = &kernel;
        }
    }
    if (family == nullptr) return *divider;
    const int fmaVectors = defaultFmaVectors();
    for (const RowKernel& member : familyOf(*family)) {
        if (member.fmaVectors == fmaVectors) return member;
    }
    return *family;
}

std::span<const RowKernel> preferredFamily() { return familyOf(preferredRowKernel()); }

const RowKernel* findRowKernel(std::string_view name) {
    for (const RowKernel& kernel : KERNELS) {
        if (kernel.name == name) return &kernel;
    }
    return nullptr;
}

std::span<const ExactFmaProbes> exactFmaProbes() { return std::span<const ExactFmaProbes>(PROBES).first(std::size(PROBES) - 1); }

}  // namespace transform
