// The registry of the fast f' rows' kernels and the one place that chooses among them: the instruction sets
// this build has, the static choice, the FMA permission and the timed mix.
#include "transform/row_kernels.h"

#include <iterator>
#include <mutex>
#include <vector>

#include "textio/float_mode.h"

#include "transform/row_kernel.h"

namespace transform {

namespace {

// The instruction sets of this build, the portable one first and the preferred one last.
constexpr InstructionSetKernels (*INSTRUCTION_SETS[])() = {
    portable::instructionSet,
#if defined(KKF_X86_64_KERNELS)
    x86::instructionSet,
#endif
#if defined(KKF_ARM64_KERNELS)
    arm64::instructionSet,
#endif
};

// Every instruction set's kernels and probes in one list each, joined once. In static storage, not on
// the heap: the program ends without running destructors, and a memory checker counts every block left.
constexpr std::size_t SETS = std::size(INSTRUCTION_SETS);

struct Registry {
    RowKernel kernels[SETS * MAX_INSTRUCTION_SET_KERNELS];
    std::size_t kernelCount = 0;
    ExactFmaProbes probes[SETS * MAX_INSTRUCTION_SET_FAMILIES];
    std::size_t probeCount = 0;
};

const Registry& registry() {
    static const Registry joined = [] {
        Registry all{};
        for (const auto instructionSet : INSTRUCTION_SETS) {
            const InstructionSetKernels set = instructionSet();
            for (const RowKernel& kernel : set.kernels) all.kernels[all.kernelCount++] = kernel;
            for (const ExactFmaProbes& probes : set.probes) all.probes[all.probeCount++] = probes;
        }
        return all;
    }();
    return joined;
}

// The mix a family starts with before any timing. On Intel's AVX-512 processors the divider does
// 0.60 ns a value at every width, and half the quotients on the FMA units measured fastest; AMD's
// 512-bit divider is four times faster per value and its FMA units are fewer: there every quotient on
// the divider measured fastest (0.33 ns a term, against 0.36 with a quarter on the FMA units).
int defaultFmaVectors() {
#if defined(KKF_X86_64_KERNELS)
    if (__builtin_cpu_is("amd")) return 0;
    return 2;
#else
    return 4;
#endif
}

std::span<const RowKernel> familyOf(const RowKernel& kernel) {
    const std::span<const RowKernel> all = rowKernels();
    const RowKernel* begin = &kernel;
    const RowKernel* end = &kernel + 1;
    if (kernel.family.empty()) return {begin, end};
    while (begin > all.data() && (begin - 1)->family == kernel.family) --begin;
    while (end < all.data() + all.size() && end->family == kernel.family) ++end;
    return {begin, end};
}

// The FMA kernels are allowed only where the calling thread keeps subnormals.
bool allowedHere(const RowKernel& kernel) { return kernel.family.empty() || subnormalsKept(); }

// The mix of the preferred family that this process measured fastest. The first calculation with
// blocks long enough to time sums its first blocks with every mix in turn, each block timed on the
// thread that sums it (its results are kept: every mix gives the same bits); from then on the fastest
// one sums every block. Until then the processor's default mix does.
constexpr int TIMED_ROUNDS = 2;
constexpr double MIN_TIMED_TERMS = 1 << 19;  // a block of a few tenths of a millisecond

class MixTiming {
public:
    // The kernel among `family` (one kernel, or the mixes of one family with `preferred` among them) for
    // block `block` of a calculation with that many terms a block, and whether its time counts.
    const RowKernel& kernelFor(std::span<const RowKernel> family, const RowKernel& preferred, std::int64_t block,
                               double blockTerms, bool& timed) {
        timed = false;
        if (family.size() < 2) return preferred;
        std::lock_guard<std::mutex> lock(mutex_);
        if (chosen_ != nullptr) return chosen_->family == preferred.family ? *chosen_ : preferred;
        const auto candidates = static_cast<std::int64_t>(family.size());
        if (blockTerms < MIN_TIMED_TERMS || block >= TIMED_ROUNDS * candidates) return preferred;
        timed = true;
        return family[static_cast<std::size_t>(block % candidates)];
    }

    void record(std::span<const RowKernel> family, const RowKernel& kernel, double nsPerTerm) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (chosen_ != nullptr) return;
        samples_.resize(family.size(), 0);
        best_.resize(family.size(), 0.0);
        for (std::size_t k = 0; k < family.size(); ++k) {
            if (&family[k] != &kernel) continue;
            best_[k] = samples_[k] == 0 || nsPerTerm < best_[k] ? nsPerTerm : best_[k];
            ++samples_[k];
        }
        std::size_t fastest = 0;
        for (std::size_t k = 0; k < family.size(); ++k) {
            if (samples_[k] < TIMED_ROUNDS) return;
            if (best_[k] < best_[fastest]) fastest = k;
        }
        chosen_ = &family[fastest];
    }

    const RowKernel* chosen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return chosen_;
    }

private:
    std::mutex mutex_;
    std::vector<int> samples_;
    std::vector<double> best_;
    const RowKernel* chosen_ = nullptr;
};

// What this process has measured of its processor: one timing for every calculation.
MixTiming& timing() {
    static MixTiming measured;
    return measured;
}

// The kernel of that name when this processor runs it and the calling thread allows it, or null.
const RowKernel* namedKernel(std::string_view name) {
    const RowKernel* named = name.empty() ? nullptr : findRowKernel(name);
    if (named == nullptr || !named->processorRuns() || !allowedHere(*named)) return nullptr;
    return named;
}

}  // namespace

std::span<const RowKernel> rowKernels() { return {registry().kernels, registry().kernelCount}; }

std::span<const ExactFmaProbes> exactFmaProbes() { return {registry().probes, registry().probeCount}; }

const RowKernel* findRowKernel(std::string_view name) {
    for (const RowKernel& kernel : rowKernels()) {
        if (kernel.name == name) return &kernel;
    }
    return nullptr;
}

bool subnormalsKept() { return !textio::subnormalsFlushed(); }

const RowKernel& preferredRowKernel() {
    const std::span<const RowKernel> all = rowKernels();
    const RowKernel* divider = &all.front();
    const RowKernel* family = nullptr;
    for (const RowKernel& kernel : all) {
        if (!kernel.processorRuns() || !allowedHere(kernel)) continue;
        (kernel.family.empty() ? divider : family) = &kernel;
    }
    if (family == nullptr) return *divider;
    const int fmaVectors = defaultFmaVectors();
    for (const RowKernel& member : familyOf(*family)) {
        if (member.fmaVectors == fmaVectors) return member;
    }
    return *family;
}

std::span<const RowKernel> preferredFamily() { return familyOf(preferredRowKernel()); }

RowKernelChoice::RowKernelChoice(std::string_view named) {
    preferred_ = namedKernel(named);
    if (preferred_ != nullptr) {
        family_ = {preferred_, 1};
    } else {
        preferred_ = &preferredRowKernel();
        family_ = familyOf(*preferred_);
    }
}

const RowKernel& RowKernelChoice::kernelFor(std::int64_t block, double blockTerms, bool& timed) const {
    return timing().kernelFor(family_, *preferred_, block, blockTerms, timed);
}

void RowKernelChoice::record(const RowKernel& kernel, double nsPerTerm) const {
    timing().record(family_, kernel, nsPerTerm);
}

const RowKernel* timedRowKernel() { return timing().chosen(); }

}  // namespace transform
