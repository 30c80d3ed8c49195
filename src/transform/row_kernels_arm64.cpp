// The aarch64 kernels of the fast f' rows with divisions off the divider: NEON, two lanes a vector, fused multiply-add in the baseline.
#include "transform/row_kernel.h"

#if defined(KKF_ARM64_KERNELS)

#include <arm_neon.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

namespace transform::arm64 {

namespace neon {
#define KKF_BLOCK_TARGET
struct Ops {
    using V = float64x2_t;
    using I = int64x2_t;
    static constexpr int LANES = 2;
    static constexpr std::string_view FAMILY = "neon-exact";
    static bool processorRuns() { return true; }  // NEON and fused multiply-add are in the baseline
    KKF_KERNEL_INLINE static I bits(const V& v) { return vreinterpretq_s64_f64(v); }
    KKF_KERNEL_INLINE static V value(const I& i) { return vreinterpretq_f64_s64(i); }
    KKF_KERNEL_INLINE static V fma(const V& a, const V& b, const V& c) { return vfmaq_f64(c, a, b); }
    KKF_KERNEL_INLINE static V fnma(const V& a, const V& b, const V& c) { return vfmsq_f64(c, a, b); }
    // The 8-bit estimate and one step of its own: 16 bits, as good as the other instruction sets' seeds.
    KKF_KERNEL_INLINE static V reciprocalEstimate(const V& b) {
        const V y = vrecpeq_f64(b);
        return vmulq_f64(y, vrecpsq_f64(b, y));
    }
    KKF_KERNEL_INLINE static bool magnitudesBelow(const V& r, const V& bound) {
        const uint64x2_t below = vcaltq_f64(r, bound);  // |r| < |bound|, and the bound is never negative
        return (vgetq_lane_u64(below, 0) & vgetq_lane_u64(below, 1)) != 0;
    }
};
#include "transform/row_block_kernel.inc"
#undef KKF_BLOCK_TARGET
}  // namespace neon

// The family's mixes, from every quotient P(j)/d1 on the divider to every one by FMA.
constexpr RowKernel KERNELS[] = {
    neon::MIX_KERNEL<0x0u>,
    neon::MIX_KERNEL<0xAu>,
    neon::MIX_KERNEL<0xEu>,
    neon::MIX_KERNEL<0xFu>,
};

constexpr ExactFmaProbes PROBES[] = {neon::PROBES};

InstructionSetKernels instructionSet() { return instructionSetOf(KERNELS, std::span(PROBES)); }

}  // namespace transform::arm64

#endif
