// The vector kernels of the fast f' rows behind one registry: each sums a block of consecutive rows, one row per lane.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace transform {

// How often the verified FMA division of a vector failed: divided on the divider after all, or settled
// as zeros (zero f'' over ordinary denominators). Owned by whoever asks for the counts (a run's
// settings, a benchmark); the kernels of one run may add to it from every worker.
struct ExactFmaCounters {
    std::atomic<std::uint64_t> fallbacks{0};
    std::atomic<std::uint64_t> zeroQuotients{0};
};

// What every row's sum reads, prepared once per calculation: P(j) and
// omega(j) of the grid, omega(j) * omega(j) and omega(j) - omega(j - 1), each
// the very operation the plain sum makes, for j up to `last` (2*T - 10).
struct RowTerms {
    const double* fpp;
    const double* omega;
    const double* squares;
    const double* widths;
    std::int64_t last;
    // The data check of prepareRowTerms: every x = (t1 + t2) * (omega(j) - omega(j - 1)) of a row whose
    // |omega(i)| is at most MAX_EXACT_PI_OMEGA is 0, non-finite or at least 2^-806 in magnitude, where
    // the division by PI_SINGLE without the divider is exact.
    bool exactPiQuotients;
    // Where the kernels count the verified FMA division's failures, or null for nowhere.
    ExactFmaCounters* exactFmaCounts = nullptr;
};

// The bounds of that check: |omega| in [2^-100, 2^100] at every term's point, |P| zero or in
// [2^-300, 2^300]. Then |d1| <= 2^201, every nonzero t1 and t2 is at least 2^-601, a nonzero sum of two
// of them at least 2^-653 (a multiple of the spacing there), a nonzero frequency step at least 2^-152.
inline constexpr double MIN_EXACT_PI_OMEGA = 0x1p-100;
inline constexpr double MAX_EXACT_PI_OMEGA = 0x1p100;
inline constexpr double MIN_EXACT_PI_FPP = 0x1p-300;
inline constexpr double MAX_EXACT_PI_FPP = 0x1p300;

// f' of the rows first .. first + count - 1 into fp[0 .. count - 1], count
// from 1 to the kernel's lanes, each the exact bits of principalValueSum;
// on the calling thread, with whatever floating-point environment it has.
using RowKernelFunction = void (*)(const RowTerms& terms, std::int32_t first, int count, double* fp);

// A kernel sums up to rowsPerBlock consecutive rows at once, in vectors of `lanes` lanes. The kernels of
// one family differ only in their mix: of the vectors of a block, dividerVectors divide P(j)/d1 on the
// divider and fmaVectors by the verified FMA division; which mix is fastest depends on the processor
// alone, never the bits. The divider-only kernels have no family.
struct RowKernel {
    std::string_view name;
    int lanes;
    int rowsPerBlock;
    RowKernelFunction sum;
    bool (*processorRuns)();
    std::string_view family = {};
    int dividerVectors = 0;
    int fmaVectors = 0;
};

// The two divisions of an FMA family, vector by vector, for the tests: n a multiple of lanes.
struct ExactFmaProbes {
    std::string_view name;
    int lanes;
    bool (*processorRuns)();
    void (*piQuotients)(const double* x, double* q, std::size_t n);  // x / PI_SINGLE
    bool (*accepted)(double a, double b, double q);                   // q passes the check for a / b
    // a / b, counting the vectors that failed into `counts` unless it is null.
    void (*quotients)(const double* a, const double* b, double* q, std::size_t n, ExactFmaCounters* counts);
};

// Every kernel built for this processor family, instruction set by instruction set, the portable ones
// first and the preferred ones last; some may need instructions this processor lacks.
std::span<const RowKernel> rowKernels();

// The probes of every FMA family built, in the same order.
std::span<const ExactFmaProbes> exactFmaProbes();

// The kernel of that name, or null when none is built under it.
const RowKernel* findRowKernel(std::string_view name);

// True when the calling thread computes with subnormals as they are: no flush to zero, no
// denormals-are-zero. The program never sets either mode; the FMA kernels are allowed only then.
bool subnormalsKept();

// The kernel for this processor before any timing: the default mix of the last family it runs, or the
// last divider-only kernel when it runs none (or when the calling thread flushes subnormals to zero,
// where the FMA division's proof does not hold).
const RowKernel& preferredRowKernel();

// The kernels of the preferred kernel's family that this processor runs (just that kernel when it has none).
std::span<const RowKernel> preferredFamily();

// The kernels one run sums its blocks with, chosen once on the calling thread: the kernel named, when
// this processor runs it and it is allowed there; otherwise the preferred family, whose mix this process
// times on the first blocks long enough and then keeps the fastest (every mix gives the same bits).
class RowKernelChoice {
public:
    explicit RowKernelChoice(std::string_view named);

    int rowsPerBlock() const { return preferred_->rowsPerBlock; }

    // The kernel for block `block` of the run, whose full blocks hold `blockTerms` terms each (0 for a
    // block that is not full), and whether the caller is to time it and hand the time to record().
    const RowKernel& kernelFor(std::int64_t block, double blockTerms, bool& timed) const;
    void record(const RowKernel& kernel, double nsPerTerm) const;

private:
    const RowKernel* preferred_;
    std::span<const RowKernel> family_;
};

// The mix this process timed fastest among the preferred family, or null before that timing.
const RowKernel* timedRowKernel();

}  // namespace transform
