// The x86-64 kernels of the fast f' rows: AVX2 and AVX-512F, each compiled for its own instruction set and chosen only where the processor has it.
#include "transform/row_kernel.h"

#if defined(KKF_X86_64_KERNELS)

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

}  // namespace transform::x86

#endif
