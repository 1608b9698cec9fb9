/*
 * Checks the correlation matrix against hand-worked values, a table of stored references and plain
 * long double formulas written out here. The two parameterized fixtures hold a kernel scope as a
 * member, so a kernel and thread count are in force before a test body starts and are reset after
 * it. The test bodies build columns with NaN for missing, pass pointers to them to correlate, and
 * compare r, p and N cell by cell. For larger data, twoPassR supplies r and N, and
 * closedFormTwoTailedP turns those into the expected p.
 */
#include "host/engine/statistics/correlations.h"

#include "host/engine/data/data_file.h"
#include "host/engine/data/sample_data.h"

#include "correlation_test_support.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace host::engine {
namespace {

constexpr double missing = std::numeric_limits<double>::quiet_NaN();
const double pi = std::acos(-1.0);

// Takes the case count from the first column, so there must be at least one column and the others
// must be at least as long. The pointers borrow the columns' storage, which has to stay alive
// during the call.
CorrelationMatrix correlateColumns(const std::vector<std::vector<double>>& columns, MissingValues missingValues,
                                   Tails tails = Tails::Two) {
    std::vector<const double*> pointers;
    for (const auto& column : columns) pointers.push_back(column.data());
    return correlate(pointers, columns.front().size(), missingValues, tails);
}

// Two-pass Pearson r in long double over the cases that count: the engine's one-pass blocked
// sums must agree with the plain definition.
long double twoPassR(const std::vector<double>& x, const std::vector<double>& y, const std::vector<bool>& counts,
                     std::int64_t& n) {
    long double sx = 0, sy = 0;
    n = 0;
    for (std::size_t c = 0; c < x.size(); ++c)
        if (counts[c]) {
            // The raw values are added without a shift, so for values far from zero this reference
            // carries some rounding of its own. With no counted case, n stays 0 and the result is
            // NaN.
            sx += x[c];
            sy += y[c];
            ++n;
        }
    const long double mx = sx / n, my = sy / n;
    long double sxx = 0, syy = 0, sxy = 0;
    for (std::size_t c = 0; c < x.size(); ++c)
        if (counts[c]) {
            sxx += (x[c] - mx) * (x[c] - mx);
            syy += (y[c] - my) * (y[c] - my);
            sxy += (x[c] - mx) * (y[c] - my);
        }
    return sxy / std::sqrt(sxx * syy);
}

// Two-tailed p of Student's t by its closed form for whole degrees of freedom.
long double closedFormTwoTailedP(long double r, std::int64_t n) {
    // Needs n of at least 3: with n = 2 there are no degrees of freedom and the angle below
    // becomes 0 / 0.
    const std::int64_t df = n - 2;
    // The product (1 - r)(1 + r) keeps digits that 1 - r * r would lose when r is close to 1 or
    // -1.
    const long double t = std::fabs(r) * std::sqrt(df / ((1 - r) * (1 + r)));
    const long double theta = std::atan(t / std::sqrt(static_cast<long double>(df)));
    const long double c2 = std::cos(theta) * std::cos(theta);
    long double term = 1, total = 1;
    if (df % 2 == 1) {
        // Each term is the one before times c2 * 2k / (2k + 1). Multiplying by c2 first keeps the
        // arithmetic in long double; 2k / (2k + 1) alone would be an integer division giving 0.
        // For df = 5 only k = 1 runs, and total = 1 + 2/3 c2.
        for (std::int64_t k = 1; k < (df - 1) / 2; ++k) total += term *= c2 * (2 * k) / (2 * k + 1);
        const long double sinCos = df > 1 ? std::sin(theta) * std::cos(theta) * total : 0;
        return 1 - 2 / static_cast<long double>(pi) * (theta + sinCos);
    }
    // For even df the sum stands alone, without the angle. With df = 2 the loop does not run and p
    // = 1 - sin theta; with df = 4, total = 1 + c2 / 2.
    for (std::int64_t k = 1; k < df / 2; ++k) total += term *= c2 * (2 * k - 1) / (2 * k);
    return 1 - std::sin(theta) * total;
}

// Every test of the correlations runs under each kernel and thread count.
class ACorrelation : public ::testing::TestWithParam<testing::KernelSetting> {
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can be used in
    // this initializer. Inside host::engine a bare testing means the project's support namespace,
    // hence the leading :: on GoogleTest's own names.
    testing::KernelScope scope_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(EveryKernel, ACorrelation, ::testing::ValuesIn(testing::everyKernelSetting()),
                         [](const auto& info) { return testing::nameOf(info.param); });

TEST_P(ACorrelation, MatchesTheHandComputedValuesOfFiveCases) {
    // x = 1..5, y = 2 4 5 4 5: Sxy = 6, Sxx = 10, Syy = 6, so r = 6 / sqrt(60) and t = 3 / sqrt(2);
    // with 3 degrees of freedom P(|T| < t) = 2/pi (theta + sin theta cos theta), tan theta = sqrt(1.5).
    // A sixth case is missing in y and a seventh in x; pairwise deletion drops both.
    const auto matrix = correlateColumns({{1, 2, 3, 4, 5, 6, missing}, {2, 4, 5, 4, 5, missing, 9}},
                                         MissingValues::Pairwise);
    const double theta = std::atan(std::sqrt(1.5));
    // With tan theta = sqrt(1.5), sin theta cos theta = tan / (1 + tan^2) = sqrt(1.5) / 2.5.
    const double p = 1 - 2 / pi * (theta + std::sqrt(1.5) / 2.5);
    EXPECT_NEAR(matrix.coefficient(0, 1), 6 / std::sqrt(60.0), 1e-15);
    EXPECT_NEAR(matrix.pValue(0, 1), p, 1e-12);
    EXPECT_EQ(matrix.caseCount(0, 1), 5);
    // Compared for equality, not nearness: both halves of the matrix must hold the same value.
    EXPECT_EQ(matrix.coefficient(1, 0), matrix.coefficient(0, 1));
    EXPECT_EQ(matrix.coefficient(0, 0), 1);
    EXPECT_TRUE(std::isnan(matrix.pValue(0, 0)));
    // The diagonal counts a variable's own cases, not the pair's: x has 1 to 6 and y lacks only
    // the sixth, so both give 6 where the pair gives 5.
    EXPECT_EQ(matrix.caseCount(0, 0), 6);
    EXPECT_EQ(matrix.caseCount(1, 1), 6);
}

TEST_P(ACorrelation, UsesOnlyCompleteCasesWhenListwise) {
    // Listwise the cases 2..5 remain: x = 2 3 4 5, y = 4 5 4 5, so r = 1 / sqrt(5), t = 1 / sqrt(2),
    // and with 2 degrees of freedom P(|T| < t) = t / sqrt(t^2 + 2) = 1 / sqrt(5).
    const std::vector<std::vector<double>> columns{
        {1, 2, 3, 4, 5, 6}, {2, 4, 5, 4, 5, missing}, {missing, 1, 2, 3, 5, 8}};
    const auto listwise = correlateColumns(columns, MissingValues::Listwise);
    EXPECT_NEAR(listwise.coefficient(0, 1), 1 / std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(listwise.pValue(0, 1), 1 - 1 / std::sqrt(5.0), 1e-12);
    // Listwise, one set of cases serves the whole matrix, so even the diagonal counts 4.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(listwise.caseCount(i, j), 4) << i << "," << j;

    // Pairwise, the third variable no longer costs the first pair its case 1, so r returns to the
    // five-case value 6 / sqrt(60).
    const auto pairwise = correlateColumns(columns, MissingValues::Pairwise);
    EXPECT_NEAR(pairwise.coefficient(0, 1), 6 / std::sqrt(60.0), 1e-15);
    EXPECT_EQ(pairwise.caseCount(0, 2), 5);
    EXPECT_EQ(pairwise.caseCount(0, 0), 6);
}

TEST_P(ACorrelation, HalvesThePValueWhenOneTailed) {
    const std::vector<std::vector<double>> columns{{1, 2, 3, 4, 5}, {2, 4, 5, 4, 5}};
    const double twoTailed = correlateColumns(columns, MissingValues::Pairwise, Tails::Two).pValue(0, 1);
    const double oneTailed = correlateColumns(columns, MissingValues::Pairwise, Tails::One).pValue(0, 1);
    EXPECT_NEAR(oneTailed, twoTailed / 2, 1e-15);
    // The one-tailed p ignores the sign of r, so a negative r gets the same value as its positive
    // twin.
    EXPECT_EQ(correlationPValue(-0.5, 10, Tails::One), correlationPValue(0.5, 10, Tails::One));
    // At r = 1 the t statistic is infinite; p must come out as exactly 0, not as NaN.
    EXPECT_EQ(correlationPValue(1.0, 10, Tails::Two), 0.0);
}

struct EmptyCellCase {
    const char* name;
    std::vector<double> x, y;
    // Whether x has no coefficient even with itself, which depends on x's own cases and not on the
    // pair's. In TwoCasesOnly x keeps 1, 2 and 4, so its diagonal has a value although the pair
    // has none.
    bool diagonalOfXEmpty;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages.
void PrintTo(const EmptyCellCase& param, std::ostream* out) { *out << param.name; }

class AnEmptyCoefficient : public ::testing::TestWithParam<std::tuple<EmptyCellCase, testing::KernelSetting>> {
    testing::KernelScope scope_{std::get<1>(GetParam())};
};

TEST_P(AnEmptyCoefficient, HasNoValueButItsCaseCount) {
    const auto& param = std::get<0>(GetParam());
    const auto matrix = correlateColumns({param.x, param.y}, MissingValues::Pairwise);
    EXPECT_TRUE(std::isnan(matrix.coefficient(0, 1)));
    EXPECT_TRUE(std::isnan(matrix.pValue(0, 1)));
    std::int64_t both = 0;
    for (std::size_t c = 0; c < param.x.size(); ++c) both += !std::isnan(param.x[c]) && !std::isnan(param.y[c]);
    EXPECT_EQ(matrix.caseCount(0, 1), both);
    // An empty pair must not empty the diagonal too: that happens only when x itself is constant
    // or has fewer than three cases.
    EXPECT_EQ(std::isnan(matrix.coefficient(0, 0)), param.diagonalOfXEmpty);
}

// Six data rows times nine kernel settings give 54 tests. In ConstantOnlyOverThePairsCases x
// varies over its own five cases, but dropping the first, where y is missing, leaves four times
// 0.3.
INSTANTIATE_TEST_SUITE_P(
    Table, AnEmptyCoefficient,
    ::testing::Combine(
        ::testing::Values(
            EmptyCellCase{"ConstantVariable", {3, 3, 3, 3, 3}, {1, 2, 3, 4, 6}, true},
            EmptyCellCase{"ConstantInexactDecimal", {0.1, 0.1, 0.1, 0.1, 0.1}, {1, 2, 3, 4, 6}, true},
            EmptyCellCase{"ConstantOnlyOverThePairsCases", {5, 0.3, 0.3, 0.3, 0.3}, {missing, 2, 3, 4, 6}, false},
            EmptyCellCase{"TwoCasesOnly", {1, 2, missing, 4}, {2, 1, 7, missing}, false},
            EmptyCellCase{"NoCaseInCommon", {1, 2, 3, missing, missing}, {missing, missing, missing, 4, 5}, false},
            EmptyCellCase{"FewerThanThreeCasesOfX", {1, missing, missing, 2}, {1, 2, 3, 4}, true}),
        ::testing::ValuesIn(testing::everyKernelSetting())),
    [](const auto& info) {
        // Both parts are needed in the name: GoogleTest requires unique names, and each data row
        // comes round once per kernel setting.
        return std::string(std::get<0>(info.param).name) + "_" + testing::nameOf(std::get<1>(info.param));
    });

struct ReferenceValue {
    MissingValues missingValues;
    // Positions of the two variables in the order the fixture file yields them, so reordering its
    // columns would invalidate the table.
    std::size_t i, j;
    double r, p;
    std::int64_t n;
};

// From fixtures/make_reference.py: exact rational sums and the closed form of Student's t.
const ReferenceValue referenceValues[] = {
    {MissingValues::Pairwise, 0, 1, 0.6627118200935843, 1.1723499715454722e-07, 51},
    {MissingValues::Pairwise, 0, 2, 0.05166531956684762, 0.7106186561734573, 54},
    {MissingValues::Pairwise, 0, 3, -0.04283186746203087, 0.7630369330096872, 52},
    {MissingValues::Pairwise, 1, 2, -0.08841896923873326, 0.5372387079477152, 51},
    {MissingValues::Pairwise, 1, 3, -0.22708190838186798, 0.11662117193785493, 49},
    {MissingValues::Pairwise, 2, 3, 0.41581386951701016, 0.0017658711899348756, 54},
    {MissingValues::Listwise, 0, 1, 0.6870717446468381, 1.865927058419814e-07, 45},
    {MissingValues::Listwise, 0, 2, 0.023750277365518126, 0.8769316051820688, 45},
    {MissingValues::Listwise, 0, 3, 0.05991765527112239, 0.6958114218585132, 45},
    {MissingValues::Listwise, 1, 2, 0.010705645816633903, 0.9443554817733071, 45},
    {MissingValues::Listwise, 1, 3, -0.17797958008849515, 0.24212436533952708, 45},
    {MissingValues::Listwise, 2, 3, 0.44510472989978445, 0.0021859779395067003, 45},
};

TEST_P(ACorrelation, MatchesTheReferenceFixture) {
    const DataSet data = readDataFile(HOST_ENGINE_FIXTURES "/reference.csv");
    std::vector<const double*> columns;
    // The pointers look into data, which must outlive the correlate calls below.
    for (const auto& variable : data.variables) columns.push_back(variable.numbers.data());
    for (const MissingValues missingValues : {MissingValues::Pairwise, MissingValues::Listwise}) {
        const auto matrix = correlate(columns, data.caseCount, missingValues, Tails::Two);
        for (const auto& reference : referenceValues) {
            if (reference.missingValues != missingValues) continue;
            SCOPED_TRACE(::testing::Message() << reference.i << "," << reference.j);
            EXPECT_NEAR(matrix.coefficient(reference.i, reference.j), reference.r, 1e-13);
            // The relative part rules for large p: at p = 0.76 it allows about 7.6e-10, while at p
            // = 1.2e-7 only the absolute 1e-12 matters.
            EXPECT_NEAR(matrix.pValue(reference.i, reference.j), reference.p, 1e-12 + 1e-9 * reference.p);
            EXPECT_EQ(matrix.caseCount(reference.i, reference.j), reference.n);
        }
    }
}

TEST_P(ACorrelation, AgreesWithTwoPassSumsOnBothSampleFilesEitherWay) {
    for (const auto& shape : {employeeDataShape, bankDataShape}) {
        const std::string csv = sampleDataCsv(shape);
        const DataSet data = parseCsv(csv, "sample");
        std::vector<const double*> columns;
        std::vector<std::vector<double>> values;
        for (const auto& variable : data.variables)
            if (variable.kind == VariableKind::Numeric && variable.name != "id") {
                // The two lists grow together, so index i means the same variable in the engine's
                // matrix and in the reference sums.
                columns.push_back(variable.numbers.data());
                values.push_back(variable.numbers);
            }
        // An assertion that ends the test, because the loops below index up to 6 without looking
        // at the size.
        ASSERT_EQ(columns.size(), 7u);
        for (const MissingValues missingValues : {MissingValues::Pairwise, MissingValues::Listwise}) {
            const auto matrix = correlate(columns, data.caseCount, missingValues, Tails::Two);
            for (std::size_t i = 0; i < 7; ++i)
                for (std::size_t j = i + 1; j < 7; ++j) {
                    std::vector<bool> counts(data.caseCount);
                    for (std::size_t c = 0; c < data.caseCount; ++c) {
                        // Rebuilds the deletion rule independently of the engine: both values
                        // present, and listwise every other chosen column as well.
                        counts[c] = !std::isnan(values[i][c]) && !std::isnan(values[j][c]);
                        if (missingValues == MissingValues::Listwise)
                            for (const auto& column : values) counts[c] = counts[c] && !std::isnan(column[c]);
                    }
                    std::int64_t n = 0;
                    const long double r = twoPassR(values[i], values[j], counts, n);
                    SCOPED_TRACE(::testing::Message() << i << "," << j);
                    EXPECT_NEAR(matrix.coefficient(i, j), static_cast<double>(r), 1e-13);
                    // The expected p comes from the reference r and n, so an error in the engine's
                    // r cannot cancel out here.
                    EXPECT_NEAR(matrix.pValue(i, j), static_cast<double>(closedFormTwoTailedP(r, n)), 1e-12);
                    EXPECT_EQ(matrix.caseCount(i, j), n);
                }
        }
    }
}

TEST_P(ACorrelation, StaysAccurateFarFromZeroAndAcrossManyBlocks) {
    // Values near 1e9 with a spread of about 1: raw sums of squares lose every digit here.
    std::vector<double> x, y;
    std::uint64_t state = 12345;
    const auto uniform = [&] {
        // Unsigned overflow wraps by definition, so the sequence is the same on every run. The
        // shift leaves 53 bits, as many as a double holds, and the scaling puts them in [0, 1).
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (int c = 0; c < 10'007; ++c) {
        const double u = uniform();
        // The last term moves the mean of x by about 1 over the cases, as much as the spread of u
        // itself.
        x.push_back(c % 97 == 0 ? missing : 1e9 + u + 0.0001 * c);
        y.push_back(c % 89 == 0 ? missing : 1e9 + 0.5 * u + uniform());
    }
    std::vector<bool> counts(x.size());
    for (std::size_t c = 0; c < x.size(); ++c) counts[c] = !std::isnan(x[c]) && !std::isnan(y[c]);
    std::int64_t n = 0;
    const long double r = twoPassR(x, y, counts, n);
    const auto matrix = correlateColumns({x, y}, MissingValues::Pairwise);
    // Wider than the 1e-13 used elsewhere: twoPassR adds raw values up to a total near 1e13, so
    // the reference is itself rounded.
    EXPECT_NEAR(matrix.coefficient(0, 1), static_cast<double>(r), 1e-10);
    EXPECT_EQ(matrix.caseCount(0, 1), n);
}

// A wide command sums its pairs a panel of two groups of variables at a time. Pairwise, a pair's
// sums do not depend on the other variables, so each pair of many is the pair alone, bit for
// bit: in a group, across two, at the groups' edges and in the last, short group.
TEST_P(ACorrelation, OfManyVariablesGivesEachPairAsAlone) {
    constexpr std::size_t variables = 121, cases = 9'000;
    std::vector<std::vector<double>> columns(variables, std::vector<double>(cases));
    std::uint64_t state = 99;
    const auto uniform = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (std::size_t c = 0; c < cases; ++c) {
        const double common = uniform();
        // Each variable sits at its own offset, 100 apart, and loses about 5% of its cases
        // independently, so pairs differ in the cases they share. Where v % 5 is 0 the common part
        // drops out.
        for (std::size_t v = 0; v < variables; ++v)
            columns[v][c] = uniform() < 0.05 ? missing : 100.0 * static_cast<double>(v) + common * static_cast<double>(v % 5) + uniform();
    }
    // Overwrites the missing cells too, so this column is complete as well as constant.
    for (double& value : columns[60]) value = 7;  // constant: an empty coefficient
    const auto matrix = correlateColumns(columns, MissingValues::Pairwise);
    // The indices bunch on both sides of 48 and 96 and at the end, giving 66 pairs. They must be
    // chosen again if the groups' edges move.
    const std::size_t checked[] = {0, 1, 46, 47, 48, 49, 60, 95, 96, 97, 119, 120};
    // Stricter than the support header's sameBits: a NaN must match in its bits too, which matters
    // for the pairs with column 60.
    const auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const std::size_t i : checked)
        for (const std::size_t j : checked) {
            if (j <= i) continue;
            SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(j));
            const auto alone = correlateColumns({columns[i], columns[j]}, MissingValues::Pairwise);
            EXPECT_TRUE(sameBits(matrix.coefficient(i, j), alone.coefficient(0, 1)))
                << matrix.coefficient(i, j) << " " << alone.coefficient(0, 1);
            // Read from below the diagonal, so the mirrored half is covered along with the upper
            // one.
            EXPECT_TRUE(sameBits(matrix.pValue(j, i), alone.pValue(1, 0)));
            EXPECT_EQ(matrix.caseCount(i, j), alone.caseCount(0, 1));
        }
}

}  // namespace
}  // namespace host::engine
