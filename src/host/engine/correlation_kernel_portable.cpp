// The reference build of the pass kernel: plain loops over eight lanes, which the compiler may
// vectorise as it likes without changing a bit (no contraction, each lane in case order).
#include "host/engine/correlation_kernels.h"

#include <bit>

namespace host::engine::correlation {
namespace {

// Where a case counts: listwise where every variable is present, else where this one is.
void fillEveryPresent(const PassInput& input, std::uint64_t* everyPresent) {
    // The words are cleared first because bits are then only ORed in or masked off. Case 70
    // becomes bit 6 of word 1, and bits from the length on stay 0.
    for (std::size_t word = 0; word < presenceWords; ++word) everyPresent[word] = 0;
    for (std::size_t t = 0; t < input.length; ++t) everyPresent[t / 64] |= std::uint64_t{1} << (t % 64);
    for (std::size_t v = 0; v < input.variableCount; ++v) {
        const double* x = input.columns[v] + input.start;
        // Only NaN differs from itself, so one missing value in one variable clears the case for
        // all of them. A build that assumes there are no NaNs would drop this test.
        for (std::size_t t = 0; t < input.length; ++t)
            if (x[t] != x[t]) everyPresent[t / 64] &= ~(std::uint64_t{1} << (t % 64));
    }
}

void fillScratch(const PassInput& input, const PassScratch& scratch, std::size_t caseEnd) {
    std::uint64_t everyPresent[presenceWords];
    if (input.listwise) fillEveryPresent(input, everyPresent);
    for (std::size_t v = 0; v < input.variableCount; ++v) {
        const double* x = input.columns[v] + input.start;
        const double shift = input.shifts[v];
        double* deviations = scratch.deviations + v * passCases;
        double* weights = scratch.weights + v * passCases;
        std::uint64_t* presence = scratch.presence + v * presenceWords;
        for (std::size_t word = 0; word < presenceWords; ++word) presence[word] = 0;
        for (std::size_t t = 0; t < caseEnd; ++t) {
            bool counts = false;
            // The length test comes first so that x is not read past the pass. everyPresent is
            // filled, and read, only in listwise mode.
            if (t < input.length) counts = input.listwise ? (everyPresent[t / 64] >> (t % 64)) & 1 : x[t] == x[t];
            // A missing case stores 0 and not NaN, since NaN times a weight of 0 is still NaN and
            // would spoil the lane's sum.
            deviations[t] = counts ? x[t] - shift : 0.0;
            weights[t] = counts ? 1.0 : 0.0;
            presence[t / 64] |= std::uint64_t{counts} << (t % 64);
        }
    }
}

}  // namespace

void sumPassPortable(const PassInput& input, const PassScratch& scratch, const LaneSums& sums) {
    const std::size_t k = input.variableCount;
    // Rounded up to whole lanes: with eight lanes, 13 cases give (13 + 7) / 8 * 8 = 16, and the
    // last three are padding with deviation and weight 0.
    const std::size_t caseEnd = (input.length + laneCount - 1) / laneCount * laneCount;
    fillScratch(input, scratch, caseEnd);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i; j < k; ++j)
            for (std::size_t word = 0; word < presenceWords; ++word)
                sums.counts[i * k + j] +=
                    std::popcount(scratch.presence[i * presenceWords + word] & scratch.presence[j * presenceWords + word]);
    for (std::size_t i = 0; i < k; ++i) {
        const double* di = scratch.deviations + i * passCases;
        // Both orders of a pair are needed: entry (i, j) sums i's deviations over the cases where
        // j counts too, and entry (j, i) does the same for j.
        for (std::size_t j = 0; j < k; ++j) {
            const double* wj = scratch.weights + j * passCases;
            double* deviations = sums.deviations + (i * k + j) * laneCount;
            double* squares = sums.squares + (i * k + j) * laneCount;
            for (std::size_t t = 0; t < caseEnd; t += laneCount)
                for (std::size_t lane = 0; lane < laneCount; ++lane) {
                    const double d = di[t + lane], w = wj[t + lane];
                    const double square = d * d;
                    deviations[lane] += d * w;
                    squares[lane] += square * w;
                }
        }
        // Products are symmetric, so only j above i is summed. They need no weight, as a deviation
        // is already 0 where its case does not count.
        for (std::size_t j = i + 1; j < k; ++j) {
            const double* dj = scratch.deviations + j * passCases;
            double* products = sums.products + (i * k + j) * laneCount;
            for (std::size_t t = 0; t < caseEnd; t += laneCount)
                for (std::size_t lane = 0; lane < laneCount; ++lane) {
                    const double product = di[t + lane] * dj[t + lane];
                    products[lane] += product;
                }
        }
    }
}

}  // namespace host::engine::correlation
