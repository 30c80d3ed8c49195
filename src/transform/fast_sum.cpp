// The fast f' rows: the workers that sum blocks of rows ahead, and the rows handed on in order.
#include "transform/fast_sum.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "textio/float_checks.h"
#include "textio/platform.h"
#include "transform/grid.h"
#include "transform/kk_sum.h"

namespace transform {

namespace {

unsigned chosenThreads(const RowSettings& settings) {
    if (!textio::platform::threadsAvailable()) return 0;
    if (settings.threads != 0) return settings.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

RowTerms withCounts(RowTerms terms, ExactFmaCounters* counts) {
    terms.exactFmaCounts = counts;
    return terms;
}

textio::Condition sumReferenceRows(const Calculation& c, std::int64_t from, std::int64_t to, RowSink& sink) {
    for (std::int64_t i = from; i <= to; ++i) {
        const auto row = static_cast<std::int32_t>(i);
        double fp;
        if (textio::Condition condition = checkedPrincipalValueSum(c, row, fp)) return condition;
        if (textio::Condition condition = sink.take(row, fp)) return condition;
    }
    return {};
}

// True when none of the first `count` values is an infinity or a NaN.
bool allFinite(const double* values, std::int64_t count) {
    for (std::int64_t k = 0; k < count; ++k) {
        if (!std::isfinite(values[k])) return false;
    }
    return true;
}

// A block waits as PENDING until it has been summed.
enum BlockState : unsigned char { PENDING, CLEAN, FLAGGED };

// The blocks of one range, claimed in increasing order by the workers (or
// by the calling thread when it has none), and their states.
class RowBlocks {
public:
    // The kernels are chosen here, on the calling thread, once for all the workers; all of them have
    // the same rows per block.
    RowBlocks(const Calculation& c, std::int32_t first, std::int64_t rowCount, const RowSettings& settings)
        : first_(first),
          rowCount_(rowCount),
          kernels_(settings.kernel),
          rowsPerBlock_(kernels_.rowsPerBlock()),
          terms_(withCounts(preparedRowTerms(c), settings.exactFmaCounts)),
          rowsAhead_(c.rowsAhead),
          blockCount_((rowCount + rowsPerBlock_ - 1) / rowsPerBlock_),
          states_(static_cast<std::size_t>(blockCount_), PENDING) {}

    std::int64_t blockCount() const { return blockCount_; }
    std::int64_t firstRow(std::int64_t block) const { return first_ + block * rowsPerBlock_; }
    std::int64_t lastRow(std::int64_t block) const {
        const std::int64_t left = rowCount_ - block * rowsPerBlock_;
        return firstRow(block) + (left < rowsPerBlock_ ? left : rowsPerBlock_) - 1;
    }
    double aheadRow(std::int64_t row) const { return rowsAhead_[row - first_]; }

    // Sums the next unclaimed block, if one is left and no stop is asked
    // for, and marks it CLEAN or FLAGGED by the exception flags it raised.
    // The traps must be masked.
    bool sumNextBlock() {
        std::int64_t block;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || nextBlock_ >= blockCount_) return false;
            block = nextBlock_++;
        }
        const std::int64_t from = firstRow(block);
        const int count = static_cast<int>(lastRow(block) - from + 1);
        const double blockTerms = count == rowsPerBlock_ ? static_cast<double>(count) * static_cast<double>(terms_.last - 1) : 0.0;
        bool timed = false;
        const RowKernel& kernel = kernels_.kernelFor(block, blockTerms, timed);
        const double start = timed ? textio::platform::threadCpuSeconds() : 0.0;
        textio::clearTrappedFlags();
        kernel.sum(terms_, static_cast<std::int32_t>(from), count, rowsAhead_ + (from - first_));
        const bool flagged = textio::faultSuspected([&] {
            return !allFinite(rowsAhead_ + (from - first_), count) ||
                   !sumDivisorsFinite(terms_.omega, terms_.last, from, from + count - 1);
        });
        if (timed) kernels_.record(kernel, (textio::platform::threadCpuSeconds() - start) * 1e9 / blockTerms);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            states_[static_cast<std::size_t>(block)] = flagged ? FLAGGED : CLEAN;
        }
        summed_.notify_all();
        return true;
    }

    BlockState waitFor(std::int64_t block) {
        std::unique_lock<std::mutex> lock(mutex_);
        summed_.wait(lock, [&] { return states_[static_cast<std::size_t>(block)] != PENDING; });
        return static_cast<BlockState>(states_[static_cast<std::size_t>(block)]);
    }

    bool claimed(std::int64_t block) {
        std::lock_guard<std::mutex> lock(mutex_);
        return block < nextBlock_;
    }

    void askToStop(bool stop) {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = stop;
    }

private:
    const std::int32_t first_;
    const std::int64_t rowCount_;
    const RowKernelChoice kernels_;
    const int rowsPerBlock_;
    const RowTerms terms_;
    double* const rowsAhead_;
    const std::int64_t blockCount_;
    std::mutex mutex_;
    std::condition_variable summed_;
    std::int64_t nextBlock_ = 0;
    bool stopping_ = false;
    std::vector<unsigned char> states_;
};

// Worker threads that sum blocks until none is left or they are asked to stop.
class RowWorkers {
public:
    RowWorkers(RowBlocks& blocks, std::size_t count) : blocks_(blocks), count_(count) {}
    ~RowWorkers() { stop(); }

    // A thread that cannot be started leaves its share to the others.
    void start() {
        blocks_.askToStop(false);
        try {
            while (threads_.size() < count_) threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
        }
    }

    // The workers finish the blocks they hold and end.
    void stop() {
        blocks_.askToStop(true);
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    bool none() const { return threads_.empty(); }

private:
    void run() {
        textio::FloatingPointScope arithmetic;
        while (blocks_.sumNextBlock()) {
        }
    }

    RowBlocks& blocks_;
    const std::size_t count_;
    std::vector<std::thread> threads_;
};

}  // namespace

namespace {

// The data check of RowTerms::exactPiQuotients, made with quiet comparisons (no flag for a NaN).
bool exactPiData(const Calculation& c, std::int64_t last) {
    for (std::int64_t j = 1; j <= last; ++j) {
        const double omega = std::fabs(c.gridOmega[j]);
        const double fpp = std::fabs(c.gridFpp[j]);
        if (!std::islessequal(MIN_EXACT_PI_OMEGA, omega) || !std::islessequal(omega, MAX_EXACT_PI_OMEGA)) return false;
        if (fpp != 0.0 && (!std::islessequal(MIN_EXACT_PI_FPP, fpp) || !std::islessequal(fpp, MAX_EXACT_PI_FPP)))
            return false;
    }
    return true;
}

}  // namespace

bool prepareRowTerms(Calculation& c) {
    const std::int64_t last = lastTermIndex(c);
    if (last > TABLE_CAPACITY) return false;
    for (std::int64_t j = 1; j <= last; ++j) c.stepSquares[j] = c.gridOmega[j] * c.gridOmega[j];
    for (std::int64_t j = 2; j <= last; ++j) c.stepWidths[j] = c.gridOmega[j] - c.gridOmega[j - 1];
    c.exactPiQuotients = exactPiData(c, last);
    return true;
}

RowTerms preparedRowTerms(const Calculation& c) {
    return RowTerms{c.gridFpp, c.gridOmega, c.stepSquares, c.stepWidths, lastTermIndex(c), c.exactPiQuotients};
}

textio::Condition computeRows(Calculation& c, std::int32_t first, std::int32_t last, RowSink& sink,
                              const RowSettings& settings) {
    if (last < first) return {};
    // Ranges outside the tables and the plain setting take the plain loop as it is.
    if (settings.referenceOnly || first < 1 || last > TABLE_CAPACITY) return sumReferenceRows(c, first, last, sink);

    // The terms are the first operations of every row's sum; a fault among
    // them belongs to the first row, so the plain loop runs and reports it.
    bool prepared;
    bool clean;
    {
        textio::FloatingPointScope arithmetic;
        prepared = prepareRowTerms(c);
        clean = !textio::faultSuspected([&] {
            const std::int64_t lastTerm = lastTermIndex(c);
            return !allFinite(c.stepSquares + 1, lastTerm) || !allFinite(c.stepWidths + 2, lastTerm - 1);
        });
    }
    if (!prepared || !clean) return sumReferenceRows(c, first, last, sink);

    RowBlocks blocks(c, first, static_cast<std::int64_t>(last) - first + 1, settings);
    const unsigned threads = chosenThreads(settings);
    RowWorkers workers(blocks, static_cast<std::int64_t>(threads) < blocks.blockCount()
                                   ? threads
                                   : static_cast<std::size_t>(blocks.blockCount()));
    workers.start();
    for (std::int64_t block = 0; block < blocks.blockCount(); ++block) {
        // With no worker at all the calling thread sums each block when it needs it.
        if (workers.none() && !blocks.claimed(block)) {
            textio::FloatingPointScope arithmetic;
            blocks.sumNextBlock();
        }
        const std::int64_t from = blocks.firstRow(block);
        const std::int64_t to = blocks.lastRow(block);
        if (blocks.waitFor(block) == CLEAN) {
            for (std::int64_t i = from; i <= to; ++i) {
                if (textio::Condition condition = sink.take(static_cast<std::int32_t>(i), blocks.aheadRow(i)))
                    return condition;  // the workers finish the blocks they hold and end
            }
            continue;
        }
        // The blocks the workers have claimed are done once they stop; new
        // workers go on after them.
        workers.stop();
        if (textio::Condition condition = sumReferenceRows(c, from, to, sink)) return condition;
        workers.start();
    }
    return {};
}

}  // namespace transform
