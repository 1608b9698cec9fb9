// The benchmarks' data: 1,000,000 cases of seven related variables with 5 % of the cells missing,
// as columns and as the CSV text of a data file. Seeded, so that every run and every program (the
// engine's benchmarks, the batch job's data file) works on the same bytes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::size_t caseCount = 1'000'000;
inline constexpr std::size_t variableCount = 7;
inline constexpr double missingShare = 0.05;
inline constexpr char variableNames[] = "educ,jobtime,jobcat,minority,prevexp,salbegin,salary";

class Random {
public:
    double uniform() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
    }
    double normal() {
        double sum = 0;
        for (int i = 0; i < 12; ++i) sum += uniform();
        return sum - 6;
    }

private:
    std::uint64_t state_ = 42;
};

// Seven related variables, NaN where a cell is missing.
inline std::vector<std::vector<double>> correlatedColumns() {
    Random random;
    std::vector<std::vector<double>> columns(variableCount, std::vector<double>(caseCount));
    for (std::size_t c = 0; c < caseCount; ++c) {
        const double common = random.normal();
        for (std::size_t v = 0; v < variableCount; ++v) {
            const double value = 1000 * (v + 1) + 100 * (0.3 * v * common + random.normal());
            columns[v][c] = random.uniform() < missingShare ? std::numeric_limits<double>::quiet_NaN() : value;
        }
    }
    return columns;
}

// The columns as a data file: a missing cell is empty; whole numbers in some columns, two
// decimals in others, as data files hold them.
inline std::string csvText(const std::vector<std::vector<double>>& columns) {
    std::string text = std::string(variableNames) + "\n";
    text.reserve(caseCount * variableCount * 9);
    char buffer[32];
    for (std::size_t c = 0; c < caseCount; ++c) {
        for (std::size_t v = 0; v < variableCount; ++v) {
            if (v > 0) text.push_back(',');
            const double value = columns[v][c];
            if (std::isnan(value)) continue;
            const int length = v % 2 == 0 ? std::snprintf(buffer, sizeof buffer, "%.0f", value)
                                          : std::snprintf(buffer, sizeof buffer, "%.2f", value);
            text.append(buffer, static_cast<std::size_t>(length));
        }
        text.push_back('\n');
    }
    return text;
}

}  // namespace bench
