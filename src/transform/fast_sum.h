// The fast f' rows: several rows at once in vector lanes, blocks of rows on every core, bit for bit the reference.
#pragma once

#include <cstdint>
#include <string_view>

#include "textio/errors.h"
#include "transform/grid.h"
#include "transform/row_kernels.h"

namespace transform {

// Receives the rows of a range one at a time, in increasing row order; a
// condition it returns ends the range there.
class RowSink {
public:
    virtual textio::Condition take(std::int32_t row, double fp) = 0;

protected:
    ~RowSink() = default;
};

// Computes f' for the rows first .. last (none when last < first), each the
// exact bits of principalValueSum, and hands them to `sink` in increasing
// order. Blocks of rows are summed ahead on worker threads with the
// floating-point traps masked (on the calling thread where the platform has
// no threads); a block whose exception flags show an invalid operation, a
// division by zero or an overflow (where no flags are kept: whose rows or
// divisors are not finite) is summed again row by row on the calling thread
// by checkedPrincipalValueSum, each row handed on before the next is summed,
// so that the MATH condition comes exactly after the rows the plain loop
// would have finished, with or without armed traps. Returns the first
// condition of the sum or of the sink; no row follows it.
//
// How: the preferred kernel, one worker per core, unless set otherwise.
struct RowSettings {
    std::string_view kernel;    // empty, or a kernel the processor lacks: the preferred family, its mix timed
    unsigned threads = 0;       // 0: std::thread::hardware_concurrency(); none without threads
    bool referenceOnly = false; // every row by principalValueSum, in the plain loop's order
    ExactFmaCounters* exactFmaCounts = nullptr;  // where the kernels count the FMA division's failures
};
[[nodiscard]] textio::Condition computeRows(Calculation& calculation, std::int32_t first, std::int32_t last,
                                            RowSink& sink, const RowSettings& settings);

// Computes the row-independent terms of every sum of the calculation's grid:
// omega(j) * omega(j) for j = 1 .. M and omega(j) - omega(j - 1) for j = 2 .. M,
// with M = 2*T - 10. Returns false, with nothing usable prepared, when M
// lies beyond the tables.
bool prepareRowTerms(Calculation& calculation);

// The terms prepareRowTerms made, for calling a kernel directly (tests and benchmarks).
RowTerms preparedRowTerms(const Calculation& calculation);

}  // namespace transform
