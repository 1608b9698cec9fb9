// The correlations of data made from the input: every kernel and thread count gives the bits of
// the portable kernel on one thread; every case count is exact; r is within the tolerance of a
// two-pass computation in long double, scaled by how much of the data's spread the block shifts
// leave (see tolerance below); a variable constant over a pair's cases leaves the pair empty.
#include "host/engine/statistics/correlations.h"
#include "host/engine/system/cpu_features.h"
#include "host/engine/system/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace host::engine;

constexpr std::size_t taskCases = 8192;  // the engine's task block: one shift per variable in each

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return position_ < size_ ? data_[position_++] : 0; }
    // The body after the header, read cyclically: the cells of cases beyond it repeat it, mixed
    // with the case number, so that a short input still fills several task blocks.
    std::uint8_t cell(std::size_t index) const {
        if (position_ >= size_) return static_cast<std::uint8_t>(index * 2654435761u >> 13);
        const std::size_t body = size_ - position_;
        const std::size_t round = index / body;
        return static_cast<std::uint8_t>(data_[position_ + index % body] ^ (round * 0x9Du));
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, position_ = 0;
};

struct VariableShape {
    double offset, scale, drift;
    unsigned missingOf256;
};

constexpr double offsets[8] = {0, 1, -1e3, 1e9, 1e6, -1e12, 1e130, 1e-135};
constexpr double scales[8] = {1, 1e-3, 10, 1e-6, 1e3, 0, 1e128, 1e-137};
constexpr double drifts[4] = {0, 1e-3, -1, 1e-7};

struct Exact {
    std::int64_t n = 0;
    bool xVaries = false, yVaries = false;
    long double r = 0;
    // How far the data's spread sinks below its squares about the engine's block shifts.
    long double condition = 0;
};

// complete: the cases that may count (listwise those with every value, pairwise all), found once
// for every pair: a wide listwise input would otherwise take longer than the fuzzer waits.
Exact exactPair(const std::vector<std::vector<double>>& columns, std::size_t i, std::size_t j,
                const std::vector<bool>& complete) {
    const std::size_t caseCount = columns[i].size();
    std::vector<bool> counts(caseCount);
    for (std::size_t c = 0; c < caseCount; ++c)
        counts[c] = !std::isnan(columns[i][c]) && !std::isnan(columns[j][c]) && complete[c];
    Exact exact;
    long double sx = 0, sy = 0;
    std::size_t first = caseCount;
    for (std::size_t c = 0; c < caseCount; ++c)
        if (counts[c]) {
            if (first == caseCount) first = c;
            ++exact.n;
        }
    if (exact.n == 0) return exact;
    // Sums of the values themselves would lose the spread of values far from zero, even in long
    // double: the mean is taken of the differences from the first value, which are exact.
    const long double x0 = columns[i][first], y0 = columns[j][first];
    sx = sy = 0;
    for (std::size_t c = 0; c < caseCount; ++c)
        if (counts[c]) {
            sx += columns[i][c] - x0;
            sy += columns[j][c] - y0;
        }
    const long double mx = sx / exact.n, my = sy / exact.n;
    long double sxx = 0, syy = 0, sxy = 0, shiftedX = 0, shiftedY = 0;
    double shiftX = 0, shiftY = 0;
    for (std::size_t c = 0; c < caseCount; ++c) {
        if (c % taskCases == 0) {
            // The block's shift: each variable's first value that counts for it there.
            shiftX = shiftY = 0;
            const std::size_t end = std::min(caseCount, c + taskCases);
            const auto firstOf = [&](std::size_t v) {
                for (std::size_t t = c; t < end; ++t)
                    if (!std::isnan(columns[v][t]) && complete[t]) return columns[v][t];
                return 0.0;
            };
            shiftX = firstOf(i);
            shiftY = firstOf(j);
        }
        if (!counts[c]) continue;
        const long double x = columns[i][c] - x0, y = columns[j][c] - y0;
        exact.xVaries = exact.xVaries || columns[i][c] != columns[i][first];
        exact.yVaries = exact.yVaries || columns[j][c] != columns[j][first];
        sxx += (x - mx) * (x - mx);
        syy += (y - my) * (y - my);
        sxy += (x - mx) * (y - my);
        shiftedX += (columns[i][c] - static_cast<long double>(shiftX)) * (columns[i][c] - static_cast<long double>(shiftX));
        shiftedY += (columns[j][c] - static_cast<long double>(shiftY)) * (columns[j][c] - static_cast<long double>(shiftY));
    }
    exact.r = sxy / std::sqrt(sxx * syy);
    exact.condition = std::max(sxx > 0 ? shiftedX / sxx : 0, syy > 0 ? shiftedY / syy : 0);
    return exact;
}

bool sameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }

CorrelationMatrix correlateUnder(SimdLevel level, unsigned threads, const std::vector<const double*>& pointers,
                                 std::size_t caseCount, MissingValues missingValues, Tails tails) {
    setSimdLevel(level);
    setThreadCount(threads);
    return correlate(pointers, caseCount, missingValues, tails);
}

[[noreturn]] void fail(const char* what, std::size_t i, std::size_t j, double got, double expected) {
    std::fprintf(stderr, "%s at %zu,%zu: %.17g against %.17g\n", what, i, j, got, expected);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t variables = input.next();
    const std::uint8_t flags = input.next();
    // A flag asks for a wide command, whose pairs are summed a panel of variables at a time.
    const bool wide = flags & 8;
    const std::size_t k = wide ? 97 + variables % 48 : 1 + variables % 8;
    const bool listwise = flags & 1;
    const Tails tails = flags & 2 ? Tails::One : Tails::Two;
    std::size_t caseCount = input.next();
    caseCount = caseCount * 256 + input.next();
    // Mostly a few hundred cases, for speed; a flag asks for enough to fill three task blocks.
    caseCount %= flags & 4 && !wide ? 2 * taskCases + 300 : 600;
    std::vector<VariableShape> shapes(k);
    for (auto& shape : shapes) {
        const std::uint8_t form = input.next();
        shape = {offsets[form & 7], scales[(form >> 3) & 7], drifts[form >> 6], input.next()};
    }
    std::vector<std::vector<double>> columns(k, std::vector<double>(caseCount));
    for (std::size_t c = 0; c < caseCount; ++c)
        for (std::size_t v = 0; v < k; ++v) {
            const std::uint8_t value = input.cell(2 * (c * k + v)), chance = input.cell(2 * (c * k + v) + 1);
            const VariableShape& shape = shapes[v];
            columns[v][c] = chance < shape.missingOf256
                                ? std::nan("")
                                : shape.offset + shape.scale * (static_cast<std::int8_t>(value) +
                                                                shape.drift * static_cast<double>(c));
        }
    std::vector<const double*> pointers;
    for (const auto& column : columns) pointers.push_back(column.data());
    const MissingValues missingValues = listwise ? MissingValues::Listwise : MissingValues::Pairwise;

    const CorrelationMatrix reference = correlateUnder(SimdLevel::Portable, 1, pointers, caseCount, missingValues, tails);
    const struct {
        SimdLevel level;
        unsigned threads;
    } others[] = {{SimdLevel::Avx2, 1}, {SimdLevel::Avx512, 1}, {SimdLevel::Portable, 2}, {SimdLevel::Avx512, 3}};
    for (const auto& other : others) {
        const CorrelationMatrix matrix = correlateUnder(other.level, other.threads, pointers, caseCount, missingValues, tails);
        for (std::size_t cell = 0; cell < k * k; ++cell) {
            if (!sameBits(matrix.coefficients[cell], reference.coefficients[cell]))
                fail("coefficient differs between kernels", cell / k, cell % k, matrix.coefficients[cell],
                     reference.coefficients[cell]);
            if (!sameBits(matrix.pValues[cell], reference.pValues[cell]))
                fail("p value differs between kernels", cell / k, cell % k, matrix.pValues[cell], reference.pValues[cell]);
            if (matrix.caseCounts[cell] != reference.caseCounts[cell])
                fail("case count differs between kernels", cell / k, cell % k, matrix.caseCounts[cell],
                     reference.caseCounts[cell]);
        }
    }
    setSimdLevel(SimdLevel::Avx512);
    setThreadCount(0);

    std::vector<bool> complete(caseCount, true);
    if (listwise)
        for (std::size_t c = 0; c < caseCount; ++c)
            for (const auto& column : columns) complete[c] = complete[c] && !std::isnan(column[c]);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i + 1; j < k; ++j) {
            const Exact exact = exactPair(columns, i, j, complete);
            const double r = reference.coefficient(i, j);
            if (reference.caseCount(i, j) != exact.n)
                fail("case count", i, j, reference.caseCount(i, j), static_cast<double>(exact.n));
            if (exact.n >= 3 && (!exact.xVaries || !exact.yVaries)) {
                if (!std::isnan(r)) fail("a constant variable has a coefficient", i, j, r, 0);
                continue;
            }
            // The sums about the block shifts carry the rounding; the spread about the mean is
            // what remains of them. Where it is a billionth or less, r is not checked.
            if (exact.n < 3 || exact.condition > 1e9) continue;
            const long double tolerance = 2e-12L * std::max<long double>(1, exact.condition);
            if (std::isnan(r) || std::fabs(r - exact.r) > tolerance) fail("coefficient", i, j, r, static_cast<double>(exact.r));
        }
    return 0;
}
