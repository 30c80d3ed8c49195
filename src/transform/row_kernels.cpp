// The table of the fast f' rows' kernels and the choice among them: the one place that knows which instruction sets exist.
#include "transform/row_kernels.h"

#include "transform/row_kernel.h"

namespace transform {

namespace {

bool everyProcessor() { return true; }

constexpr RowKernel KERNELS[] = {
    {"portable2", 2, portable::sumLanes2, everyProcessor},
    {"portable4", 4, portable::sumLanes4, everyProcessor},
#if defined(KKF_X86_64_KERNELS)
    {"avx2", 4, x86::sumLanesAvx2, x86::processorRunsAvx2},
    {"avx512", 8, x86::sumLanesAvx512, x86::processorRunsAvx512},
#endif
};

}  // namespace

std::span<const RowKernel> rowKernels() { return KERNELS; }

const RowKernel& preferredRowKernel() {
    for (std::size_t k = std::size(KERNELS); k-- > 1;) {
        if (KERNELS[k].processorRuns()) return KERNELS[k];
    }
    return KERNELS[0];
}

const RowKernel* findRowKernel(std::string_view name) {
    for (const RowKernel& kernel : KERNELS) {
        if (kernel.name == name) return &kernel;
    }
    return nullptr;
}

}  // namespace transform
