// The benchmarks' data: 1,000,000 cases of seven related variables with 5 % of the cells missing
// (or another shape of the same kind), as columns and as the CSV text of a data file. Seeded, so
// that every run and every program (the engine's benchmarks, the batch job's data file) works on
// the same bytes.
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

// Related variables, NaN where a cell is missing; seven of a million cases unless asked otherwise.
inline std::vector<std::vector<double>> correlatedColumns(std::size_t cases = caseCount,
                                                          std::size_t variables = variableCount) {
    Random random;
    std::vector<std::vector<double>> columns(variables, std::vector<double>(cases));
    for (std::size_t c = 0; c < cases; ++c) {
        const double common = random.normal();
        for (std::size_t v = 0; v < variables; ++v) {
            const double value = 1000 * (v + 1) + 100 * (0.3 * v * common + random.normal());
            columns[v][c] = random.uniform() < missingShare ? std::numeric_limits<double>::quiet_NaN() : value;
        }
    }
    return columns;
}

// The columns as a data file: a missing cell is empty; whole numbers in some columns, two
// decimals in others, as data files hold them.
// Seven columns take the sample's names, any other number v1, v2, ...
inline std::string csvText(const std::vector<std::vector<double>>& columns) {
    const std::size_t variables = columns.size(), cases = columns.empty() ? 0 : columns.front().size();
    std::string text;
    if (variables == variableCount) {
        text = variableNames;
    } else {
        for (std::size_t v = 0; v < variables; ++v) text += (v > 0 ? ",v" : "v") + std::to_string(v + 1);
    }
    text += "\n";
    text.reserve(cases * variables * 9);
    char buffer[32];
    for (std::size_t c = 0; c < cases; ++c) {
        for (std::size_t v = 0; v < variables; ++v) {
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
