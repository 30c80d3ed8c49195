// The portable kernels of the fast f' rows: plain vector types that every compiler maps onto the processor's own (SSE2 on x86-64, NEON on aarch64).
#include "transform/row_kernel.h"

namespace transform::portable {

namespace {
typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));
}  // namespace

void sumLanes2(const RowTerms& terms, std::int32_t first, int count, double* fp) {
    sumLanes<Lanes2, 2>(terms, first, count, fp);
}

void sumLanes4(const RowTerms& terms, std::int32_t first, int count, double* fp) {
    sumLanes<Lanes4, 4>(terms, first, count, fp);
}

}  // namespace transform::portable
