// The long run of the divisions without the divider: every FMA family this processor runs against the
// divider, over many more values than the tests take, with their speed.
//
// BM_PiDivision checks x / PI_SINGLE on random significands over the whole exact exponent range and on
// values next to the rounding breakpoints; BM_FmaDivision checks whole quotients a / b (candidate,
// check and fallback) and that candidates 1 ulp off are rejected. Any mismatch ends the run with an error.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transform/grid.h"
#include "transform/row_kernels.h"

using namespace transform;

namespace {

constexpr std::size_t BATCH = 1 << 20;

double randomSignificand(std::mt19937_64& random) { return 1.0 + std::ldexp(static_cast<double>(random() >> 12), -52); }

void BM_PiDivision(benchmark::State& state, const ExactFmaProbes* probes) {
    if (!probes->processorRuns()) {
        state.SkipWithError("this processor lacks the family");
        return;
    }
    std::mt19937_64 random(static_cast<std::uint64_t>(state.range(0)));
    std::uniform_int_distribution<int> exponent(-996, 1023);
    const double pi = PI_SINGLE;
    std::vector<double> x(BATCH), q(BATCH);
    std::uint64_t checked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t k = 0; k < BATCH; k += 4) {
            const double v = std::ldexp(randomSignificand(random), exponent(random));
            // Next to a breakpoint: RN(PI * (q + ulp/2)) and its neighbours.
            const double ulp = std::nextafter(v, INFINITY) - v;
            const double centre = std::fma(pi, v, pi * (ulp / 2));
            x[k] = random() & 1 ? -v : v;
            x[k + 1] = centre;
            x[k + 2] = std::nextafter(centre, 0.0);
            x[k + 3] = -std::nextafter(centre, INFINITY);
        }
        state.ResumeTiming();
        probes->piQuotients(x.data(), q.data(), BATCH);
        state.PauseTiming();
        for (std::size_t k = 0; k < BATCH; ++k) {
            if (std::bit_cast<std::uint64_t>(q[k]) != std::bit_cast<std::uint64_t>(x[k] / pi)) {
                state.SkipWithError(("mismatch at " + std::to_string(x[k])).c_str());
                return;
            }
        }
        checked += BATCH;
        state.ResumeTiming();
    }
    state.counters["checked"] = static_cast<double>(checked);
    state.SetItemsProcessed(static_cast<std::int64_t>(checked));
}

void BM_FmaDivision(benchmark::State& state, const ExactFmaProbes* probes) {
    if (!probes->processorRuns()) {
        state.SkipWithError("this processor lacks the family");
        return;
    }
    std::mt19937_64 random(static_cast<std::uint64_t>(state.range(0)));
    std::uniform_int_distribution<int> exponent(-500, 500);
    std::vector<double> a(BATCH), b(BATCH), q(BATCH);
    std::uint64_t checked = 0;
    ExactFmaCounters counts;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t k = 0; k < BATCH; ++k) {
            a[k] = std::ldexp(randomSignificand(random), exponent(random)) * (random() & 1 ? -1.0 : 1.0);
            b[k] = std::ldexp(randomSignificand(random), exponent(random)) * (random() & 1 ? -1.0 : 1.0);
        }
        state.ResumeTiming();
        probes->quotients(a.data(), b.data(), q.data(), BATCH, &counts);
        state.PauseTiming();
        for (std::size_t k = 0; k < BATCH; ++k) {
            const double exact = a[k] / b[k];
            if (std::bit_cast<std::uint64_t>(q[k]) != std::bit_cast<std::uint64_t>(exact) ||
                (k % 64 == 0 && (probes->accepted(a[k], b[k], std::nextafter(exact, INFINITY)) ||
                                 probes->accepted(a[k], b[k], std::nextafter(exact, -INFINITY))))) {
                state.SkipWithError("a quotient that is not the divider's");
                return;
            }
        }
        checked += BATCH;
        state.ResumeTiming();
    }
    state.counters["checked"] = static_cast<double>(checked);
    state.counters["fallback_vectors"] = static_cast<double>(counts.fallbacks.load());
    state.SetItemsProcessed(static_cast<std::int64_t>(checked));
}

const bool REGISTERED = [] {
    for (const ExactFmaProbes& probes : exactFmaProbes()) {
        const std::string name(probes.name);
        benchmark::RegisterBenchmark(("BM_PiDivision/" + name).c_str(), BM_PiDivision, &probes)
            ->Arg(1)
            ->Iterations(64)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_FmaDivision/" + name).c_str(), BM_FmaDivision, &probes)
            ->Arg(2)
            ->Iterations(32)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
