// The kernels and thread counts that every correlation test runs under, and an exact reference.
#pragma once

#include "host/engine/statistics/correlations.h"
#include "host/engine/system/cpu_features.h"
#include "host/engine/system/parallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace host::engine::testing {

struct KernelSetting {
    SimdLevel level;
    unsigned threads;
};

inline std::string nameOf(const KernelSetting& setting) {
    return std::string(simdLevelName(setting.level)) + "_" + std::to_string(setting.threads) + "Threads";
}

// Levels the processor lacks run the widest it has: the rows stay, the kernel repeats.
inline const std::vector<KernelSetting>& everyKernelSetting() {
    static const std::vector<KernelSetting> settings{
        {SimdLevel::Portable, 1}, {SimdLevel::Portable, 2}, {SimdLevel::Portable, 3},
        {SimdLevel::Avx2, 1},     {SimdLevel::Avx2, 2},     {SimdLevel::Avx2, 3},
        {SimdLevel::Avx512, 1},   {SimdLevel::Avx512, 2},   {SimdLevel::Avx512, 3},
    };
    return settings;
}

// Puts a kernel and a thread count in force for a scope.
class KernelScope {
public:
    explicit KernelScope(const KernelSetting& setting) {
        setSimdLevel(setting.level);
        setThreadCount(setting.threads);
    }
    ~KernelScope() {
        setSimdLevel(SimdLevel::Avx512);
        setThreadCount(0);
    }
    KernelScope(const KernelScope&) = delete;
    KernelScope& operator=(const KernelScope&) = delete;
};

inline CorrelationMatrix correlateColumns(const std::vector<std::vector<double>>& columns, MissingValues missingValues,
                                          Tails tails = Tails::Two) {
    std::vector<const double*> pointers;
    for (const auto& column : columns) pointers.push_back(column.data());
    return correlate(pointers, columns.empty() ? 0 : columns.front().size(), missingValues, tails);
}

struct ExactPair {
    long double r = std::numeric_limits<long double>::quiet_NaN();
    std::int64_t n = 0;
    bool xVaries = false, yVaries = false;  // over the pair's cases
    long double sumOfSquaresX = 0, sumOfSquaresY = 0;
};

// Two-pass Pearson r in long double over the cases that count: the definition itself.
inline ExactPair exactPair(const std::vector<std::vector<double>>& columns, std::size_t i, std::size_t j,
                           MissingValues missingValues) {
    const std::vector<double>& x = columns[i];
    const std::vector<double>& y = columns[j];
    std::vector<bool> counts(x.size());
    for (std::size_t c = 0; c < x.size(); ++c) {
        counts[c] = !std::isnan(x[c]) && !std::isnan(y[c]);
        if (missingValues == MissingValues::Listwise)
            for (const auto& column : columns) counts[c] = counts[c] && !std::isnan(column[c]);
    }
    ExactPair pair;
    std::size_t first = 0;
    while (first < x.size() && !counts[first]) ++first;
    if (first == x.size()) return pair;
    // Differences from the first value are exact in long double, where sums of the values
    // themselves would lose the spread of values far from zero.
    const long double x0 = x[first], y0 = y[first];
    long double sx = 0, sy = 0;
    for (std::size_t c = 0; c < x.size(); ++c)
        if (counts[c]) {
            sx += x[c] - x0;
            sy += y[c] - y0;
            ++pair.n;
        }
    const long double mx = sx / pair.n, my = sy / pair.n;
    long double sxy = 0;
    for (std::size_t c = 0; c < x.size(); ++c)
        if (counts[c]) {
            const long double dx = (x[c] - x0) - mx, dy = (y[c] - y0) - my;
            pair.xVaries = pair.xVaries || x[c] != x[first];
            pair.yVaries = pair.yVaries || y[c] != y[first];
            pair.sumOfSquaresX += dx * dx;
            pair.sumOfSquaresY += dy * dy;
            sxy += dx * dy;
        }
    pair.r = sxy / std::sqrt(pair.sumOfSquaresX * pair.sumOfSquaresY);
    return pair;
}

// Same bits, or both NaN.
inline bool sameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

}  // namespace host::engine::testing
