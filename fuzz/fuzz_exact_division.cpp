// Fuzzes the divisions without the divider: every FMA kernel family this processor runs must give the
// divider's bits for x / PI_SINGLE and for a / b, and must never accept a neighbour of the divider's
// quotient. The input is read as doubles: x, a, b triples, filling whole vectors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <vector>

#include "transform/grid.h"
#include "transform/row_kernels.h"

namespace {

std::uint64_t bitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

[[noreturn]] void mismatch(const char* what, double a, double b, double got, double expected) {
    std::fprintf(stderr, "%s: %a, %a gives %a, the divider %a\n", what, a, b, got, expected);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t VECTOR = 8;  // a multiple of every family's lanes
    const std::size_t count = size / (3 * sizeof(double));
    if (count == 0) return 0;
    const std::size_t padded = (count + VECTOR - 1) / VECTOR * VECTOR;
    std::vector<double> x(padded, 1.0), a(padded, 1.0), b(padded, 3.0), q(padded);
    for (std::size_t k = 0; k < count; ++k) {
        std::memcpy(&x[k], data + 24 * k, 8);
        std::memcpy(&a[k], data + 24 * k + 8, 8);
        std::memcpy(&b[k], data + 24 * k + 16, 8);
    }
    const double pi = transform::PI_SINGLE;
    for (const transform::ExactFmaProbes& probes : transform::exactFmaProbes()) {
        if (!probes.processorRuns()) continue;
        probes.piQuotients(x.data(), q.data(), padded);
        for (std::size_t k = 0; k < count; ++k) {
            // The form is proven for 2^-996 <= |x| and for zeros, infinities and NaN.
            if (std::fabs(x[k]) < 0x1p-996 && x[k] != 0.0) continue;
            if (std::isnan(x[k]) ? !std::isnan(q[k]) : bitsOf(q[k]) != bitsOf(x[k] / pi))
                mismatch("x / PI_SINGLE", x[k], pi, q[k], x[k] / pi);
        }
        probes.quotients(a.data(), b.data(), q.data(), padded, nullptr);
        for (std::size_t k = 0; k < count; ++k) {
            const double exact = a[k] / b[k];
            if (std::isnan(exact) ? !std::isnan(q[k]) : bitsOf(q[k]) != bitsOf(exact))
                mismatch("a / b", a[k], b[k], q[k], exact);
            if (std::isfinite(exact)) {
                for (double wrong : {std::nextafter(exact, INFINITY), std::nextafter(exact, -INFINITY)})
                    if (probes.accepted(a[k], b[k], wrong)) mismatch("accepted neighbour", a[k], b[k], wrong, exact);
            }
        }
    }
    return 0;
}
