// The x86-64 kernels of the fast f' rows: AVX2 and AVX-512F, each compiled for its own instruction set and chosen only where the processor has it.
#include "transform/row_kernel.h"

#if defined(KKF_X86_64_KERNELS)

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

namespace transform::x86 {

namespace {
typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes8 __attribute__((vector_size(64)));

__attribute__((target("avx2"))) void sumLanesAvx2(const RowTerms& terms, std::int32_t first, int count, double* fp) {
    sumLanes<Lanes4>(terms, first, count, fp);
}

__attribute__((target("avx512f"))) void sumLanesAvx512(const RowTerms& terms, std::int32_t first, int count,
                                                       double* fp) {
    sumLanes<Lanes8>(terms, first, count, fp);
}

bool processorRunsAvx2() { return __builtin_cpu_supports("avx2"); }
bool processorRunsAvx2Fma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
bool processorRunsAvx512() { return __builtin_cpu_supports("avx512f"); }
}  // namespace

// AVX-512F: eight lanes, a 14-bit reciprocal estimate.
namespace avx512 {
#define KKF_BLOCK_TARGET __attribute__((target("avx512f")))
struct Ops {
    using V = __m512d;
    using I = __m512i;
    static constexpr int LANES = 8;
    static constexpr std::string_view FAMILY = "avx512-exact";
    static bool processorRuns() { return processorRunsAvx512(); }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static I bits(const V& v) { return reinterpret_cast<const I&>(v); }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static V value(const I& i) { return reinterpret_cast<const V&>(i); }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static V fma(const V& a, const V& b, const V& c) {
        return _mm512_fmadd_pd(a, b, c);
    }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static V fnma(const V& a, const V& b, const V& c) {
        return _mm512_fnmadd_pd(a, b, c);
    }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static V reciprocalEstimate(const V& b) { return _mm512_maskz_rcp14_pd(0xFF, b); }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static bool magnitudesBelow(const V& r, const V& bound) {
        const V magnitude = value(bits(r) & INT64_MAX);
        return _mm512_cmp_pd_mask(magnitude, bound, _CMP_LT_OQ) == 0xFF;
    }
};
#include "transform/row_block_kernel.inc"
#undef KKF_BLOCK_TARGET
}  // namespace avx512

// AVX2 with FMA: four lanes; the single-precision reciprocal estimate (12 bits) of the divisor scaled by
// the power of two 2^-e of its own exponent e (exact, into [1, 2)), scaled back by the same power. A zero,
// subnormal, infinite or NaN divisor only makes a candidate that fails.
namespace avx2 {
#define KKF_BLOCK_TARGET __attribute__((target("avx2,fma")))
struct Ops {
    using V = __m256d;
    using I = __m256i;
    static constexpr int LANES = 4;
    static constexpr std::string_view FAMILY = "avx2-exact";
    static bool processorRuns() { return processorRunsAvx2Fma(); }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static I bits(const V& v) { return reinterpret_cast<const I&>(v); }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static V value(const I& i) { return reinterpret_cast<const V&>(i); }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static V fma(const V& a, const V& b, const V& c) {
        return _mm256_fmadd_pd(a, b, c);
    }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static V fnma(const V& a, const V& b, const V& c) {
        return _mm256_fnmadd_pd(a, b, c);
    }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static V reciprocalEstimate(const V& b) {
        const V scale = value(0x7FE0000000000000 - (bits(b) & 0x7FF0000000000000));
        return _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(b * scale))) * scale;
    }
    KKF_BLOCK_TARGET KKF_KERNEL_INLINE static bool magnitudesBelow(const V& r, const V& bound) {
        const V magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), r);
        return _mm256_movemask_pd(_mm256_cmp_pd(magnitude, bound, _CMP_LT_OQ)) == 0xF;
    }
};
#include "transform/row_block_kernel.inc"
#undef KKF_BLOCK_TARGET
}  // namespace avx2

// The divider-only kernels, then each family's mixes, from every quotient P(j)/d1 on the divider to every
// one by FMA.
constexpr RowKernel KERNELS[] = {
    dividerKernel<Lanes4>("avx2", sumLanesAvx2, processorRunsAvx2),
    dividerKernel<Lanes8>("avx512", sumLanesAvx512, processorRunsAvx512),
    avx2::MIX_KERNEL<0x0u>,
    avx2::MIX_KERNEL<0x4u>,
    avx2::MIX_KERNEL<0xAu>,
    avx2::MIX_KERNEL<0xEu>,
    avx2::MIX_KERNEL<0xFu>,
    avx512::MIX_KERNEL<0x0u>,
    avx512::MIX_KERNEL<0x4u>,
    avx512::MIX_KERNEL<0xAu>,
    avx512::MIX_KERNEL<0xEu>,
    avx512::MIX_KERNEL<0xFu>,
};

constexpr ExactFmaProbes PROBES[] = {avx2::PROBES, avx512::PROBES};

InstructionSetKernels instructionSet() { return instructionSetOf(KERNELS, std::span(PROBES)); }

}  // namespace transform::x86

#endif
