// The portable kernels of the fast f' rows: plain vector types that every compiler maps onto the processor's own (SSE2 on x86-64, NEON on aarch64).
#include "transform/row_kernel.h"

namespace transform::portable {

namespace {
typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));

bool everyProcessor() { return true; }

void sumLanes2(const RowTerms& terms, std::int32_t first, int count, double* fp) {
    sumLanes<Lanes2>(terms, first, count, fp);
}

void sumLanes4(const RowTerms& terms, std::int32_t first, int count, double* fp) {
    sumLanes<Lanes4>(terms, first, count, fp);
}

// Both divisions of every term on the divider, one vector of rows a block.
constexpr RowKernel KERNELS[] = {
    dividerKernel<Lanes2>("portable2", sumLanes2, everyProcessor),
    dividerKernel<Lanes4>("portable4", sumLanes4, everyProcessor),
};
}  // namespace

InstructionSetKernels instructionSet() { return instructionSetOf(KERNELS); }

}  // namespace transform::portable
