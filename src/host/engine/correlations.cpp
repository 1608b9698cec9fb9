#include "host/engine/correlations.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace host::engine {
namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Cases per block. The block's working copies of all columns (deviation, its square, presence)
// stay in the first-level cache while every pair is summed over them.
constexpr std::size_t blockSize = 128;

// Below this share of the sum of squared deviations from the block shifts, a sum of squares
// about the mean is rounding noise: the variable is constant over the pair's cases.
constexpr double constantTolerance = 1e-12;

// The block kernels are built twice, for x86-64-v3 (AVX2 and FMA) and for any x86-64, and the
// loader picks one for the processor at hand. That picking needs the ELF loader's indirect
// functions; elsewhere (Windows) the plain build alone is made.
#if defined(__ELF__) && defined(__x86_64__)
#define BUILT_ALSO_FOR_AVX2 __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define BUILT_ALSO_FOR_AVX2
#endif

typedef double Lanes __attribute__((vector_size(32)));
constexpr std::size_t laneCount = sizeof(Lanes) / sizeof(double);
constexpr std::size_t blockLanes = blockSize / laneCount;

double sumOfLanes(const Lanes& lanes) { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); }

// Running moments of one pair, about the pair's own means. Blocks come in as sums of
// deviations from a shift (the block's first present value), which keeps them free of
// cancellation; they join the running moments by the pairwise update formulas. Means are kept
// relative to a fixed reference value of each variable, and a block's shift arrives as its
// offset from that reference: values far from zero (near 1e9, say) then keep their digits.
struct PairMoments {
    double n = 0, meanX = 0, meanY = 0, m2x = 0, m2y = 0, cxy = 0, squaresX = 0, squaresY = 0;

    void merge(double nb, double offsetX, double offsetY, double sx, double sy, double sxx, double syy, double sxy) {
        if (nb == 0) return;
        const double blockMeanX = sx / nb, blockMeanY = sy / nb;
        const double total = n + nb;
        const double dx = offsetX + blockMeanX - meanX, dy = offsetY + blockMeanY - meanY;
        const double weight = n * nb / total;
        meanX += dx * nb / total;
        meanY += dy * nb / total;
        m2x += (sxx - sx * blockMeanX) + dx * dx * weight;
        m2y += (syy - sy * blockMeanY) + dy * dy * weight;
        cxy += (sxy - sx * blockMeanY) + dx * dy * weight;
        squaresX += sxx;
        squaresY += syy;
        n = total;
    }
};

struct BlockColumns {
    Lanes* deviation;
    Lanes* square;
    Lanes* present;
};

// Fills one variable's working copy: the deviation from the shift, its square and a 0/1
// presence, all zero where the case does not count. Branch-free, so missing values cost nothing.
// The select comes before the subtraction: choosing between two loaded values lets the
// compiler use vector blends, where a conditional subtraction would stay a branch.
inline void fillVariable(const double* __restrict x, const double* __restrict counts, std::size_t length, double shift,
                         double* __restrict deviation, double* __restrict square, double* __restrict present) {
    for (std::size_t t = 0; t < length; ++t) {
        const double counted = counts[t] != 0 ? x[t] : shift;
        const double d = counted - shift;
        deviation[t] = d;
        square[t] = d * d;
        present[t] = counts[t];
    }
    for (std::size_t t = length; t < blockSize; ++t) deviation[t] = square[t] = present[t] = 0.0;
}

// Fills one block of every variable. A case counts where the variable is present (pairwise) or
// where all are (listwise); each variable's shift is its first counting value in the block.
BUILT_ALSO_FOR_AVX2
void fillBlock(const double* const* columns, std::size_t variableCount, std::size_t start, std::size_t length,
               bool listwise, Lanes* countsScratch, BlockColumns block, double* shifts) {
    double* counts = reinterpret_cast<double*>(countsScratch);
    if (listwise) {
        for (std::size_t t = 0; t < length; ++t) counts[t] = 1.0;
        for (std::size_t v = 0; v < variableCount; ++v) {
            const double* x = columns[v] + start;
            for (std::size_t t = 0; t < length; ++t) counts[t] = x[t] == x[t] ? counts[t] : 0.0;
        }
    }
    for (std::size_t v = 0; v < variableCount; ++v) {
        const double* x = columns[v] + start;
        if (!listwise)
            for (std::size_t t = 0; t < length; ++t) counts[t] = x[t] == x[t] ? 1.0 : 0.0;
        double shift = 0;
        for (std::size_t t = 0; t < length; ++t)
            if (counts[t] != 0) {
                shift = x[t];
                break;
            }
        shifts[v] = shift;
        fillVariable(x, counts, length, shift, reinterpret_cast<double*>(block.deviation + v * blockLanes),
                     reinterpret_cast<double*>(block.square + v * blockLanes),
                     reinterpret_cast<double*>(block.present + v * blockLanes));
    }
}

BUILT_ALSO_FOR_AVX2
void sumBlock(std::size_t variableCount, BlockColumns block, const double* offsets, PairMoments* pairs) {
    for (std::size_t i = 0; i < variableCount; ++i) {
        const Lanes* di = block.deviation + i * blockLanes;
        const Lanes* qi = block.square + i * blockLanes;
        const Lanes* mi = block.present + i * blockLanes;
        {
            Lanes n{}, s{}, q{};
            for (std::size_t t = 0; t < blockLanes; ++t) {
                n += mi[t];
                s += di[t];
                q += qi[t];
            }
            const double sum = sumOfLanes(s), squares = sumOfLanes(q);
            pairs[i * variableCount + i].merge(sumOfLanes(n), offsets[i], offsets[i], sum, sum, squares, squares, squares);
        }
        for (std::size_t j = i + 1; j < variableCount; ++j) {
            const Lanes* dj = block.deviation + j * blockLanes;
            const Lanes* qj = block.square + j * blockLanes;
            const Lanes* mj = block.present + j * blockLanes;
            // Two sets of sums, so that consecutive multiply-adds do not wait for each other.
            Lanes n[2]{}, sx[2]{}, sy[2]{}, sxx[2]{}, syy[2]{}, sxy[2]{};
            for (std::size_t t = 0; t < blockLanes; t += 2)
                for (std::size_t u = 0; u < 2; ++u) {
                    n[u] += mi[t + u] * mj[t + u];
                    sx[u] += di[t + u] * mj[t + u];
                    sy[u] += dj[t + u] * mi[t + u];
                    sxx[u] += qi[t + u] * mj[t + u];
                    syy[u] += qj[t + u] * mi[t + u];
                    sxy[u] += di[t + u] * dj[t + u];
                }
            pairs[i * variableCount + j].merge(sumOfLanes(n[0] + n[1]), offsets[i], offsets[j], sumOfLanes(sx[0] + sx[1]),
                                               sumOfLanes(sy[0] + sy[1]), sumOfLanes(sxx[0] + sxx[1]),
                                               sumOfLanes(syy[0] + syy[1]), sumOfLanes(sxy[0] + sxy[1]));
        }
    }
}

bool isConstant(double sumOfSquares, double squaresFromShifts) {
    return sumOfSquares <= constantTolerance * squaresFromShifts;
}

}  // namespace

double correlationPValue(double r, std::int64_t n, Tails tails) {
    if (n < 3 || std::isnan(r)) return notANumber;
    const double degreesOfFreedom = static_cast<double>(n - 2);
    double oneTail = 0;
    if (std::fabs(r) < 1) {
        const double t = std::fabs(r) * std::sqrt(degreesOfFreedom / ((1 - r) * (1 + r)));
        oneTail = boost::math::cdf(boost::math::complement(boost::math::students_t(degreesOfFreedom), t));
    }
    return tails == Tails::Two ? 2 * oneTail : oneTail;
}

CorrelationMatrix correlate(const std::vector<const double*>& columns, std::size_t caseCount,
                            MissingValues missingValues, Tails tails) {
    const std::size_t k = columns.size();
    // A vector of Lanes would lose their alignment (attributes do not survive as template
    // arguments), so the scratch space is aligned by hand.
    std::vector<double> storage((3 * k + 1) * blockSize + laneCount);
    void* place = storage.data();
    std::size_t space = storage.size() * sizeof(double);
    Lanes* scratch = static_cast<Lanes*>(std::align(sizeof(Lanes), (3 * k + 1) * blockSize * sizeof(double), place, space));
    const BlockColumns block{scratch, scratch + k * blockLanes, scratch + 2 * k * blockLanes};
    Lanes* everyPresent = scratch + 3 * k * blockLanes;
    std::vector<double> shifts(k), offsets(k), references(k, 0.0);
    for (std::size_t v = 0; v < k; ++v)
        for (std::size_t c = 0; c < caseCount; ++c)
            if (!std::isnan(columns[v][c])) {
                references[v] = columns[v][c];
                break;
            }
    std::vector<PairMoments> pairs(k * k);
    const bool listwise = missingValues == MissingValues::Listwise;

    for (std::size_t start = 0; start < caseCount; start += blockSize) {
        const std::size_t length = std::min(blockSize, caseCount - start);
        fillBlock(columns.data(), k, start, length, listwise, everyPresent, block, shifts.data());
        for (std::size_t v = 0; v < k; ++v) offsets[v] = shifts[v] - references[v];
        sumBlock(k, block, offsets.data(), pairs.data());
    }

    CorrelationMatrix result;
    result.variableCount = k;
    result.coefficients.assign(k * k, notANumber);
    result.pValues.assign(k * k, notANumber);
    result.caseCounts.assign(k * k, 0);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i; j < k; ++j) {
            const PairMoments& pair = pairs[i * k + j];
            const auto n = static_cast<std::int64_t>(pair.n);
            double r = notANumber, p = notANumber;
            const bool defined = n >= 3 && !isConstant(pair.m2x, pair.squaresX) && !isConstant(pair.m2y, pair.squaresY);
            if (defined && i == j) {
                r = 1;
            } else if (defined) {
                r = std::clamp(pair.cxy / std::sqrt(pair.m2x * pair.m2y), -1.0, 1.0);
                p = correlationPValue(r, n, tails);
            }
            for (const auto& [row, column] : {std::pair{i, j}, std::pair{j, i}}) {
                result.coefficients[row * k + column] = r;
                result.pValues[row * k + column] = p;
                result.caseCounts[row * k + column] = n;
            }
        }
    return result;
}

}  // namespace host::engine
