// Pearson correlations of every pair of a few numeric columns, with their p values and case counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::engine {

enum class MissingValues { Pairwise, Listwise };
enum class Tails { Two, One };

// k x k matrices, row-major. A coefficient or p value that does not exist (a constant variable,
// fewer than three cases, p on the diagonal) is NaN.
struct CorrelationMatrix {
    std::size_t variableCount = 0;
    std::vector<double> coefficients;
    std::vector<double> pValues;
    std::vector<std::int64_t> caseCounts;

    double coefficient(std::size_t i, std::size_t j) const { return coefficients[i * variableCount + j]; }
    double pValue(std::size_t i, std::size_t j) const { return pValues[i * variableCount + j]; }
    std::int64_t caseCount(std::size_t i, std::size_t j) const { return caseCounts[i * variableCount + j]; }
};

// columns[v][c] is case c of variable v, NaN where missing. Pairwise deletion uses, for each
// pair, the cases where both are present; listwise deletion only the cases where all are.
CorrelationMatrix correlate(const std::vector<const double*>& columns, std::size_t caseCount,
                            MissingValues missingValues, Tails tails);

// The p value of a coefficient r over n cases (Student's t with n - 2 degrees of freedom).
double correlationPValue(double r, std::int64_t n, Tails tails);

}  // namespace host::engine
