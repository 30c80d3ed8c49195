// The x86-64 kernels of the fast f' rows: AVX2 and AVX-512F, each compiled for its own instruction set and chosen only where the processor has it.
#include "transform/row_kernel.h"

#if defined(KKF_X86_64_KERNELS)

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <utility>

namespace transform::x86 {

namespace {
typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes8 __attribute__((vector_size(64)));
}  // namespace

__attribute__((target("avx2"))) void sumLanesAvx2(const RowTerms& terms, std::int32_t first, int count, double* fp) {
    sumLanes<Lanes4, 4>(terms, first, count, fp);
}

__attribute__((target("avx512f"))) void sumLanesAvx512(const RowTerms& terms, std::int32_t first, int count,
                                                       double* fp) {
    sumLanes<Lanes8, 8>(terms, first, count, fp);
}

bool processorRunsAvx2() { return __builtin_cpu_supports("avx2"); }
bool processorRunsAvx512() { return __builtin_cpu_supports("avx512f"); }
bool processorRunsAvx2ExactFma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
bool processorRunsAvx512ExactFma() { return __builtin_cpu_supports("avx512f"); }

// AVX-512F: eight lanes, a 14-bit reciprocal estimate.
namespace avx512 {
#define KKF_BLOCK_TARGET __attribute__((target("avx512f")))
struct Ops {
    using V = __m512d;
    using I = __m512i;
    static constexpr int LANES = 8;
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

// The kernels: four vectors a block, bit v of the mask sending vector v to the FMA division.
#define KKF_X86_BLOCK_KERNEL(NAME, TARGET, NS, MASK)                                                         \
    __attribute__((target(TARGET))) void NAME(const RowTerms& terms, std::int32_t first, int count, double* fp) { \
        NS::sumBlockExactFma<4, MASK>(terms, first, count, fp);                                             \
    }
KKF_X86_BLOCK_KERNEL(sumBlockAvx512ExactFmaD4F0, "avx512f", avx512, 0x0u)
KKF_X86_BLOCK_KERNEL(sumBlockAvx512ExactFmaD3F1, "avx512f", avx512, 0x4u)
KKF_X86_BLOCK_KERNEL(sumBlockAvx512ExactFmaD2F2, "avx512f", avx512, 0xAu)
KKF_X86_BLOCK_KERNEL(sumBlockAvx512ExactFmaD1F3, "avx512f", avx512, 0xEu)
KKF_X86_BLOCK_KERNEL(sumBlockAvx512ExactFmaD0F4, "avx512f", avx512, 0xFu)
KKF_X86_BLOCK_KERNEL(sumBlockAvx2ExactFmaD4F0, "avx2,fma", avx2, 0x0u)
KKF_X86_BLOCK_KERNEL(sumBlockAvx2ExactFmaD3F1, "avx2,fma", avx2, 0x4u)
KKF_X86_BLOCK_KERNEL(sumBlockAvx2ExactFmaD2F2, "avx2,fma", avx2, 0xAu)
KKF_X86_BLOCK_KERNEL(sumBlockAvx2ExactFmaD1F3, "avx2,fma", avx2, 0xEu)
KKF_X86_BLOCK_KERNEL(sumBlockAvx2ExactFmaD0F4, "avx2,fma", avx2, 0xFu)
#undef KKF_X86_BLOCK_KERNEL

__attribute__((target("avx512f"))) void probePiAvx512ExactFma(const double* x, double* q, std::size_t n) {
    avx512::probePiQuotientsExactFma(x, q, n);
}
__attribute__((target("avx512f"))) bool probeAcceptedAvx512ExactFma(double a, double b, double q) {
    return avx512::probeAcceptedExactFma(a, b, q);
}
__attribute__((target("avx512f"))) void probeQuotientsAvx512ExactFma(const double* a, const double* b, double* q,
                                                                      std::size_t n) {
    avx512::probeQuotientsExactFma(a, b, q, n);
}
__attribute__((target("avx2,fma"))) void probePiAvx2ExactFma(const double* x, double* q, std::size_t n) {
    avx2::probePiQuotientsExactFma(x, q, n);
}
__attribute__((target("avx2,fma"))) bool probeAcceptedAvx2ExactFma(double a, double b, double q) {
    return avx2::probeAcceptedExactFma(a, b, q);
}
__attribute__((target("avx2,fma"))) void probeQuotientsAvx2ExactFma(const double* a, const double* b, double* q,
                                                                     std::size_t n) {
    avx2::probeQuotientsExactFma(a, b, q, n);
}

}  // namespace transform::x86

#endif
