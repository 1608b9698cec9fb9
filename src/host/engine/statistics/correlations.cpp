#include "host/engine/statistics/correlations.h"

#include "host/engine/statistics/correlation_kernels.h"
#include "host/engine/system/cpu_features.h"
#include "host/engine/system/parallel.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace host::engine {
namespace {

using correlation::laneCount;
using correlation::passCases;
using correlation::presenceWords;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Cases per task block: the unit of work of the threads, and the run of cases over which each
// variable keeps one shift. A fixed size, so that neither the sums nor the order in which the
// blocks are merged depend on the number of threads.
constexpr std::size_t taskCases = 8192;

// Below this share of the sum of squared deviations from the block shifts, a sum of squares
// about the mean is rounding noise: the variable is constant over the pair's cases.
constexpr double constantTolerance = 1e-12;

// The variables of a group in the panels of a wide command: a multiple of laneCount and of every
// kernel's tile sizes (1 to 4). What a panel of two groups touches in a pass (the products across
// them in 8 lanes, the sums over missing cells, the pass's deviations both ways: some 650 kB)
// fits a second-level cache, and each column is read once for each group, so wider groups read
// the columns fewer times.
constexpr std::size_t panelVariables = 48;

// Moments of one pair about the pair's own means. A task block's sums of deviations from its
// shifts become moments about the block's means, and blocks join by the pairwise update
// formulas, in block order. Means are kept relative to a fixed reference value of each variable
// (its first present value), so that values far from zero (near 1e9, say) keep their digits.
struct PairMoments {
    double n = 0, meanX = 0, meanY = 0, m2x = 0, m2y = 0, cxy = 0, squaresX = 0, squaresY = 0;

    static PairMoments ofBlock(double n, double offsetX, double offsetY, double sx, double sy, double sxx, double syy,
                               double sxy) {
        PairMoments block;
        if (n == 0) return block;
        const double blockMeanX = sx / n, blockMeanY = sy / n;
        block.n = n;
        block.meanX = offsetX + blockMeanX;
        block.meanY = offsetY + blockMeanY;
        block.m2x = sxx - sx * blockMeanX;
        block.m2y = syy - sy * blockMeanY;
        block.cxy = sxy - sx * blockMeanY;
        block.squaresX = sxx;
        block.squaresY = syy;
        return block;
    }

    void merge(const PairMoments& block) {
        if (block.n == 0) return;
        if (n == 0) {
            *this = block;
            return;
        }
        const double total = n + block.n;
        const double dx = block.meanX - meanX, dy = block.meanY - meanY;
        const double share = block.n / total, weight = n * share;
        meanX += dx * share;
        meanY += dy * share;
        m2x += block.m2x + dx * dx * weight;
        m2y += block.m2y + dy * dy * weight;
        cxy += block.cxy + dx * dy * weight;
        squaresX += block.squaresX;
        squaresY += block.squaresY;
        n = total;
    }
};

// The lanes joined in one fixed order, the same for every build of the kernel.
double sumOfLanes(const double* lanes) {
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

bool isConstant(double sumOfSquares, double squaresFromShifts) {
    return sumOfSquares <= constantTolerance * squaresFromShifts;
}

correlation::PassKernel passKernel() {
#ifdef KESTRUM_WIDE_KERNELS
    switch (simdLevel()) {
    case SimdLevel::Avx512: return correlation::sumPassAvx512;
    case SimdLevel::Avx2: return correlation::sumPassAvx2;
    case SimdLevel::Portable: break;
    }
#endif
    return correlation::sumPassPortable;
}

// Pairs i <= j, row by row.
std::size_t pairIndex(std::size_t i, std::size_t j, std::size_t k) { return i * k - i * (i - 1) / 2 + (j - i); }

class Columns {
public:
    Columns(const std::vector<const double*>& columns, std::size_t caseCount, bool listwise, correlation::PassKernel kernel)
        : columns_(columns), caseCount_(caseCount), listwise_(listwise), kernel_(kernel), references_(columns.size(), 0.0) {
        for (std::size_t v = 0; v < columns.size(); ++v)
            for (std::size_t c = 0; c < caseCount; ++c)
                if (!std::isnan(columns[v][c])) {
                    references_[v] = columns[v][c];
                    break;
                }
    }

    std::size_t variableCount() const { return columns_.size(); }
    std::size_t pairCount() const { return variableCount() * (variableCount() + 1) / 2; }

    // The moments of every pair over one task block.
    void sumTask(std::size_t task, PairMoments* moments) const {
        if (!listwise_ && variableCount() > 2 * panelVariables) return sumTaskInPanels(task, moments);
        const std::size_t k = variableCount();
        const std::size_t start = task * taskCases, length = std::min(taskCases, caseCount_ - start);
        Workspace& space = workspace(k);
        const std::vector<double> shifts = shiftsOf(start, length);
        const correlation::LaneSums sums = space.laneSums();
        const correlation::PassScratch scratch = space.passScratch();
        for (std::size_t pass = 0; pass < length; pass += passCases) {
            const std::size_t cases = std::min(passCases, length - pass);
            const std::size_t following = std::min(passCases, length - pass - cases);
            kernel_({columns_.data(), k, start + pass, cases, following, listwise_, shifts.data()}, scratch, sums);
        }
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = i; j < k; ++j)
                moments[pairIndex(i, j, k)] = momentsOf(sums, k, i, j, {start, length, i, j, shifts[i], shifts[j]});
    }

private:
    // A wide command, pairwise, a panel at a time: the pairs of two groups of variables (or of
    // one group with itself) over all the block's passes, then the next panel. A pass's sums of
    // every pair at once would take 3 k^2 lanes of memory, far more than the caches hold (17 MB
    // at 300 variables), and be read and written for each pass: memory, not arithmetic, then
    // sets the pace, and more threads add little. A panel's sums stay in the second-level cache.
    // Each pair gets the same sums in the same order as in one pass of them all: the same bits.
    void sumTaskInPanels(std::size_t task, PairMoments* moments) const {
        const std::size_t k = variableCount();
        const std::size_t start = task * taskCases, length = std::min(taskCases, caseCount_ - start);
        const std::vector<double> shifts = shiftsOf(start, length);
        const std::size_t groups = (k + panelVariables - 1) / panelVariables;
        std::vector<std::size_t> variables;
        std::vector<const double*> panelColumns;
        std::vector<double> panelShifts;
        for (std::size_t first = 0; first < groups; ++first)
            for (std::size_t second = first; second < groups; ++second) {
                variables.clear();
                for (std::size_t group : {first, second}) {
                    for (std::size_t v = group * panelVariables; v < std::min(k, (group + 1) * panelVariables); ++v)
                        variables.push_back(v);
                    if (first == second) break;
                }
                const std::size_t m = variables.size();
                const std::size_t split = first == second ? 0 : panelVariables;
                panelColumns.clear();
                panelShifts.clear();
                for (const std::size_t v : variables) {
                    panelColumns.push_back(columns_[v]);
                    panelShifts.push_back(shifts[v]);
                }
                Workspace& space = workspace(2 * panelVariables);
                const correlation::LaneSums sums = space.laneSums();
                const correlation::PassScratch scratch = space.passScratch();
                for (std::size_t pass = 0; pass < length; pass += passCases) {
                    const std::size_t cases = std::min(passCases, length - pass);
                    const std::size_t following = std::min(passCases, length - pass - cases);
                    kernel_({panelColumns.data(), m, start + pass, cases, following, false, panelShifts.data(), split},
                            scratch, sums);
                }
                for (std::size_t p = 0; p < m; ++p)
                    for (std::size_t q = split == 0 ? p : split; q < m; ++q)
                        moments[pairIndex(variables[p], variables[q], k)] = momentsOf(
                            sums, m, p, q,
                            {start, length, variables[p], variables[q], shifts[variables[p]], shifts[variables[q]]});
            }
    }

    // A pair of variables over a task block: its cases, the variables among all, their shifts.
    struct BlockPair {
        std::size_t start, length, x, y;
        double shiftX, shiftY;
    };

    // The moments of the pair of variables p <= q from a task block's sums over m variables.
    PairMoments momentsOf(const correlation::LaneSums& sums, std::size_t m, std::size_t p, std::size_t q,
                          const BlockPair& pair) const {
        const std::size_t rowLength = correlation::missingRowLength(m);
        // The sums of variable i over the cases where variable j does not count.
        const auto missing = [&](const double* of, std::size_t j, std::size_t i) { return of[j * rowLength + i]; };
        const double offsetX = pair.shiftX - references_[pair.x], offsetY = pair.shiftY - references_[pair.y];
        const auto n = static_cast<double>(sums.counts[p * m + q]);
        const double allX = sumOfLanes(sums.deviations + p * laneCount), allY = sumOfLanes(sums.deviations + q * laneCount);
        const double squaresX = sumOfLanes(sums.squares + p * laneCount), squaresY = sumOfLanes(sums.squares + q * laneCount);
        if (p == q) return PairMoments::ofBlock(n, offsetX, offsetY, allX, allY, squaresX, squaresY, squaresX);
        double sx = allX - missing(sums.missingDeviations, q, p), sy = allY - missing(sums.missingDeviations, p, q);
        double sxx = squaresX - missing(sums.missingSquares, q, p), syy = squaresY - missing(sums.missingSquares, p, q);
        const double sxy = sumOfLanes(sums.products + (p * m + q) * laneCount);
        // Where the cases that the other variable lacks hold half a variable's squares or more,
        // the difference keeps too few digits of the pair's own: those are summed afresh.
        if (n != 0 && (squaresX > 2 * sxx || squaresY > 2 * syy)) directSums(pair, sx, sy, sxx, syy);
        return PairMoments::ofBlock(n, offsetX, offsetY, sx, sy, sxx, syy, sxy);
    }

    // A pair's sums of deviations and squares over the block's cases where both count, in the
    // kernels' lanes.
    void directSums(const BlockPair& pair, double& sx, double& sy, double& sxx, double& syy) const {
        double lanes[4][laneCount] = {};
        for (std::size_t c = 0; c < pair.length; ++c) {
            const double x = columns_[pair.x][pair.start + c], y = columns_[pair.y][pair.start + c];
            if (std::isnan(x) || std::isnan(y)) continue;
            const double dx = x - pair.shiftX, dy = y - pair.shiftY;
            lanes[0][c % laneCount] += dx;
            lanes[1][c % laneCount] += dy;
            lanes[2][c % laneCount] += dx * dx;
            lanes[3][c % laneCount] += dy * dy;
        }
        sx = sumOfLanes(lanes[0]);
        sy = sumOfLanes(lanes[1]);
        sxx = sumOfLanes(lanes[2]);
        syy = sumOfLanes(lanes[3]);
    }

    // A thread's buffers, kept from one task to the next.
    struct Workspace {
        std::vector<double> storage;
        std::vector<std::uint64_t> presence;
        std::vector<std::int64_t> counts;
        double* aligned = nullptr;
        std::size_t k = 0;

        // The lane sums first (zeroed for each task), then the pass's working copy; each part a
        // whole number of 64-byte lines.
        std::size_t singleSize() const { return k * laneCount; }
        std::size_t productsSize() const { return k * k * laneCount; }
        std::size_t missingSize() const { return k * correlation::missingRowLength(k); }
        std::size_t sumsSize() const { return 2 * singleSize() + productsSize() + 2 * missingSize(); }
        correlation::LaneSums laneSums() {
            double* const missing = aligned + 2 * singleSize() + productsSize();
            return {aligned, aligned + singleSize(), aligned + 2 * singleSize(), missing, missing + missingSize(),
                    counts.data()};
        }
        correlation::PassScratch passScratch() {
            double* const deviations = aligned + sumsSize();
            return {deviations, presence.data(), deviations + k * passCases};
        }
        std::size_t size() const { return sumsSize() + k * passCases + passCases * correlation::missingRowLength(k); }
    };

    static Workspace& workspace(std::size_t k) {
        thread_local Workspace space;
        constexpr std::size_t alignment = 64 / sizeof(double);
        if (space.k != k) {
            space.k = k;
            space.storage.assign(space.size() + alignment, 0.0);
            void* place = space.storage.data();
            std::size_t room = space.storage.size() * sizeof(double);
            space.aligned = static_cast<double*>(std::align(64, space.size() * sizeof(double), place, room));
            space.presence.assign(k * presenceWords, 0);
        }
        std::fill(space.aligned, space.aligned + space.sumsSize(), 0.0);
        space.counts.assign(k * k, 0);
        return space;
    }

    // Each variable's first value that counts in the block (listwise: of the first complete case).
    std::vector<double> shiftsOf(std::size_t start, std::size_t length) const {
        const std::size_t k = variableCount();
        std::vector<double> shifts(k, 0.0);
        if (listwise_) {
            for (std::size_t c = start; c < start + length; ++c) {
                bool complete = true;
                for (std::size_t v = 0; v < k && complete; ++v) complete = !std::isnan(columns_[v][c]);
                if (!complete) continue;
                for (std::size_t v = 0; v < k; ++v) shifts[v] = columns_[v][c];
                break;
            }
            return shifts;
        }
        for (std::size_t v = 0; v < k; ++v)
            for (std::size_t c = start; c < start + length; ++c)
                if (!std::isnan(columns_[v][c])) {
                    shifts[v] = columns_[v][c];
                    break;
                }
        return shifts;
    }

    const std::vector<const double*>& columns_;
    std::size_t caseCount_;
    bool listwise_;
    correlation::PassKernel kernel_;
    std::vector<double> references_;
};

// Task results that wait to be merged into the total in block order. Whoever ends the block that
// is next merges it, and every later one that waits; a block that ends early waits in one of a
// few slots, and a thread whose block would find no slot free waits for the merges first. So the
// threads never wait for a round's slowest block, the memory stays a few blocks' results however
// many blocks there are, and the total is the same whatever the number of threads.
class OrderedMerge {
public:
    OrderedMerge(std::size_t pairs, std::size_t slots)
        : pairs_(pairs), total_(pairs), slots_(slots), results_(slots * pairs), ready_(slots, 0) {}

    // Called with the moments of a block once it has been summed; with none for a block whose
    // sums failed, so that the blocks after it are not kept waiting (the failure is the result).
    void add(std::size_t block, const PairMoments* moments) {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return block == next_ || block - next_ < slots_; });
        if (block != next_) {
            if (moments != nullptr) std::copy(moments, moments + pairs_, results_.data() + (block % slots_) * pairs_);
            else std::fill_n(results_.data() + (block % slots_) * pairs_, pairs_, PairMoments{});
            ready_[block % slots_] = 1;
            return;
        }
        // The merges run under the lock: they cost a small share of a block's sums.
        if (moments != nullptr) mergeIntoTotal(moments);
        for (++next_; ready_[next_ % slots_] != 0; ++next_) {
            ready_[next_ % slots_] = 0;
            mergeIntoTotal(results_.data() + (next_ % slots_) * pairs_);
        }
        freed_.notify_all();
    }

    std::vector<PairMoments> total() && { return std::move(total_); }

private:
    void mergeIntoTotal(const PairMoments* moments) {
        for (std::size_t pair = 0; pair < pairs_; ++pair) total_[pair].merge(moments[pair]);
    }

    std::size_t pairs_;
    std::vector<PairMoments> total_;
    std::size_t slots_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t next_ = 0;  // the block to merge next
    std::vector<PairMoments> results_;
    std::vector<char> ready_;
};

// Every pair's moments over all cases: task blocks summed in parallel, merged in block order.
std::vector<PairMoments> sumAllCases(const Columns& columns, std::size_t caseCount) {
    const std::size_t pairs = columns.pairCount();
    const std::size_t taskCount = (caseCount + taskCases - 1) / taskCases;
    // Two slots a thread while they take no more than 4 MB; at least one a thread beside the
    // block being merged.
    const std::size_t threads = std::min<std::size_t>(threadCount(), std::max<std::size_t>(taskCount, 1));
    const std::size_t fitting = (std::size_t{1} << 22) / (pairs * sizeof(PairMoments));
    OrderedMerge merge(pairs, std::clamp(fitting, threads + 1, 2 * threads + 1));
    parallelFor(taskCount, [&](std::size_t task) {
        thread_local std::vector<PairMoments> moments;
        try {
            moments.resize(pairs);
            columns.sumTask(task, moments.data());
        } catch (...) {
            merge.add(task, nullptr);
            throw;
        }
        merge.add(task, moments.data());
    });
    return std::move(merge).total();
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
    CorrelationMatrix result;
    result.variableCount = k;
    result.coefficients.assign(k * k, notANumber);
    result.pValues.assign(k * k, notANumber);
    result.caseCounts.assign(k * k, 0);
    if (k == 0) return result;

    const Columns data(columns, caseCount, missingValues == MissingValues::Listwise, passKernel());
    const std::vector<PairMoments> pairs = sumAllCases(data, caseCount);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i; j < k; ++j) {
            const PairMoments& pair = pairs[pairIndex(i, j, k)];
            const auto n = static_cast<std::int64_t>(pair.n);
            double r = notANumber, p = notANumber;
            const bool defined = n >= 3 && !isConstant(pair.m2x, pair.squaresX) && !isConstant(pair.m2y, pair.squaresY);
            if (defined && i == j) {
                r = 1;
            } else if (defined) {
                r = std::clamp(pair.cxy / (std::sqrt(pair.m2x) * std::sqrt(pair.m2y)), -1.0, 1.0);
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
