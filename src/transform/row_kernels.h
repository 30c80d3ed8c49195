// The vector kernels of the fast f' rows behind one table: each sums a block of consecutive rows, one row per lane.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace transform {

// What every row's sum reads, prepared once per calculation: P(j) and
// omega(j) of the grid, omega(j) * omega(j) and omega(j) - omega(j - 1), each
// the very operation the plain sum makes, for j up to `last` (2*TopEnergy - 10).
struct RowTerms {
    const double* fpp;
    const double* omega;
    const double* squares;
    const double* widths;
    std::int64_t last;
};

// f' of the rows first .. first + count - 1 into fp[0 .. count - 1], count
// from 1 to the kernel's lanes, each the exact bits of principalValueSum;
// on the calling thread, with whatever floating-point environment it has.
using RowKernelFunction = void (*)(const RowTerms& terms, std::int32_t first, int count, double* fp);

struct RowKernel {
    std::string_view name;
    int lanes;
    RowKernelFunction sum;
    bool (*processorRuns)();
};

// Every kernel built for this processor family, the portable ones first and
// the preferred one last; some may need instructions this processor lacks.
std::span<const RowKernel> rowKernels();

// The last kernel of the table that this processor runs.
const RowKernel& preferredRowKernel();

// The kernel of that name, or null when none is built under it.
const RowKernel* findRowKernel(std::string_view name);

}  // namespace transform
