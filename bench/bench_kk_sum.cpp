// The f' rows, plain and fast, side by side: rows around 7000 eV of a grid with T = 30000.
//
// Prints Google Benchmark's table (medians of repeated runs) and then the
// nanoseconds per term per core of each path, its speed-up over the plain
// sum, and how many vectors of the verified FMA division fell back to the
// divider. The kernels run on one thread over 400 rows; the whole fast path
// over 4096 rows, so that with 32-row blocks every thread gets the same work.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "transform/fast_sum.h"
#include "transform/kk_sum.h"
#include "transform/grid.h"

using namespace transform;

namespace {

constexpr std::int32_t TOP = 30000;
constexpr std::int32_t ROW_COUNT = 400;
constexpr std::int32_t FIRST_ROW = 2 * (7000 - 10) + 1 - ROW_COUNT / 2;  // 6900 eV .. 7099.5 eV
constexpr std::int32_t ALL_ROWS_COUNT = 4096;
constexpr std::int32_t ALL_ROWS_FIRST = 2 * (7000 - 10) + 1 - ALL_ROWS_COUNT / 2;

// A smooth f'' with an absorption edge at 7112 eV, 15000 entries up to 30000.25 eV, made once.
Calculation& spectrum() {
    static Calculation c = [] {
        Calculation made;
        made.entryCount = 15000;
        for (std::int32_t k = 1; k <= made.entryCount; ++k) {
            const double e = k < made.entryCount ? 2.0 * k : TOP + 0.25;
            const double edge = e < 7112.0 ? 0.0 : 3.5 * 7112.0 / e;
            made.inputEnergy[k] = e;
            made.inputFpp[k] = 0.4 + 2000.0 / e + edge;
        }
        made.topEnergy = TOP;
        buildGrid(made);
        if (interpolateGrid(made)) std::abort();  // the benchmark grid is clean
        return made;
    }();
    return c;
}

double termsPerRun(std::int32_t rows = ROW_COUNT) {
    return static_cast<double>(rows) * static_cast<double>(lastTermIndex(spectrum()) - 1);
}

// "cores" scales the time per term to time per term per core; `counts` are the run's FMA division counts.
void setTermCounter(benchmark::State& state, std::int32_t rows = ROW_COUNT, double cores = 1.0,
                    const ExactFmaCounters* counts = nullptr) {
    state.counters["terms"] = termsPerRun(rows);
    state.counters["cores"] = cores;
    state.counters["time_per_term"] = benchmark::Counter(termsPerRun(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
    const std::uint64_t fallbacks = counts != nullptr ? counts->fallbacks.load() : 0;
    state.counters["fallbacks"] = static_cast<double>(fallbacks) / static_cast<double>(state.iterations());
}

void BM_Reference(benchmark::State& state) {
    const Calculation& c = spectrum();
    for (auto _ : state) {
        for (std::int32_t i = FIRST_ROW; i < FIRST_ROW + ROW_COUNT; ++i) benchmark::DoNotOptimize(principalValueSum(c, i));
    }
    setTermCounter(state);
}

// One kernel on the calling thread only.
void BM_KernelOneThread(benchmark::State& state, const RowKernel* kernel) {
    Calculation& c = spectrum();
    if (!kernel->processorRuns()) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    const int block = kernel->rowsPerBlock;
    std::vector<double> fp(static_cast<std::size_t>(ROW_COUNT + block));
    ExactFmaCounters counts;
    for (auto _ : state) {
        prepareRowTerms(c);
        RowTerms terms = preparedRowTerms(c);
        terms.exactFmaCounts = &counts;
        for (std::int32_t offset = 0; offset < ROW_COUNT; offset += block) {
            const int count = ROW_COUNT - offset < block ? ROW_COUNT - offset : block;
            kernel->sum(terms, FIRST_ROW + offset, count, fp.data() + offset);
        }
        benchmark::DoNotOptimize(fp.data());
        benchmark::ClobberMemory();
    }
    setTermCounter(state, ROW_COUNT, 1.0, &counts);
}

class DiscardedRows final : public RowSink {
public:
    textio::Condition take(std::int32_t, double fp) override {
        benchmark::DoNotOptimize(fp);
        return {};
    }
};

// The whole fast path as the program runs it, over 4096 rows: the preferred family with its timed mix
// (or the kernel named by the second argument's index into the table), so many workers.
void BM_FastRows(benchmark::State& state) {
    Calculation& c = spectrum();
    RowSettings settings;
    settings.threads = static_cast<unsigned>(state.range(0));
    if (state.range(1) >= 0) settings.kernel = rowKernels()[static_cast<std::size_t>(state.range(1))].name;
    ExactFmaCounters counts;
    settings.exactFmaCounts = &counts;
    DiscardedRows sink;
    for (auto _ : state) {
        if (computeRows(c, ALL_ROWS_FIRST, ALL_ROWS_FIRST + ALL_ROWS_COUNT - 1, sink, settings)) std::abort();
    }
    setTermCounter(state, ALL_ROWS_COUNT, static_cast<double>(state.range(0)), &counts);
    if (state.range(1) < 0) state.SetLabel(timedRowKernel() != nullptr ? std::string(timedRowKernel()->name) : "");
}

const unsigned CORES = std::thread::hardware_concurrency() == 0 ? 1 : std::thread::hardware_concurrency();

BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly();
const bool KERNELS_REGISTERED = [] {
    for (const RowKernel& kernel : rowKernels()) {
        benchmark::RegisterBenchmark(("BM_KernelOneThread/" + std::string(kernel.name)).c_str(), BM_KernelOneThread,
                                     &kernel)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5)
            ->Repetitions(5)
            ->ReportAggregatesOnly();
    }
    return true;
}();
// The last divider-only kernel this processor runs, by its index in the table.
long dividerKernelIndex() {
    long index = 0;
    for (std::size_t k = 0; k < rowKernels().size(); ++k)
        if (rowKernels()[k].family.empty() && rowKernels()[k].processorRuns()) index = static_cast<long>(k);
    return index;
}

BENCHMARK(BM_FastRows)
    ->Args({1, -1})
    ->Args({CORES, -1})
    ->Args({CORES, dividerKernelIndex()})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->UseRealTime();

// Keeps the medians and prints each path's time per term and its ratio to the plain sum.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name != "median" || run.error_occurred) continue;
            const auto terms = run.counters.find("terms");
            if (terms == run.counters.end()) continue;
            // One thread: its CPU time, which other processes on the machine disturb least; the whole fast
            // path: real time. In nanoseconds per iteration, whatever unit the table shows.
            const bool wall = run.run_name.function_name == "BM_FastRows";
            const double ns = (wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            const auto cores = run.counters.find("cores");
            const auto fallbacks = run.counters.find("fallbacks");
            std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (!run.report_label.empty()) name += " (" + run.report_label + ")";
            const double coreCount = cores != run.counters.end() ? cores->second.value : 1.0;
            medians_.push_back({name, ns / terms->second.value * coreCount, coreCount,
                                fallbacks != run.counters.end() ? fallbacks->second.value : 0.0});
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double reference = 0.0;
        for (const Median& median : medians_)
            if (median.name == "BM_Reference") reference = median.perTerm;
        const std::string preferred(preferredRowKernel().name);
        const RowKernel* timed = timedRowKernel();
        std::printf("\nmedian time per term per core (preferred kernel before timing: %s; timed fastest: %s; cores: %u)\n",
                    preferred.c_str(), timed != nullptr ? std::string(timed->name).c_str() : "none", CORES);
        for (const Median& median : medians_) {
            std::printf("  %-44s %8.4f ns/term/core", median.name.c_str(), median.perTerm);
            if (reference > 0.0) std::printf("  %6.2f x the plain sum", reference * median.cores / median.perTerm);
            std::printf("  %8.0f fallbacks/run\n", median.fallbacks);
        }
    }

private:
    struct Median {
        std::string name;
        double perTerm;
        double cores;
        double fallbacks;
    };
    std::vector<Median> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
