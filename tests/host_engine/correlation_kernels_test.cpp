// The blocked, tiled and threaded sums of the correlations: the same bits whatever the kernel and
// the number of threads, exact counts at every block edge, and r within 1e-12 of the exact value
// on data that defeat naive sums.
#include "host/engine/statistics/correlation_kernels.h"
#include "host/engine/statistics/correlations.h"

#include "correlation_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace host::engine {
namespace {

using testing::KernelScope;
using testing::KernelSetting;

constexpr double missing = std::numeric_limits<double>::quiet_NaN();

// Cases per task block of the engine: the edges below sit around it and around the pass.
constexpr std::size_t taskCases = 8192;
constexpr std::size_t passCases = correlation::passCases;

// The guaranteed agreement of r with the exact value, on data whose spread is not lost in the
// doubles themselves.
constexpr double rTolerance = 1e-12;

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    double uniform() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }
    double normal() {
        double sum = 0;
        for (int i = 0; i < 12; ++i) sum += uniform();
        return sum - 6;
    }

private:
    std::uint64_t state_;
};

using Columns = std::vector<std::vector<double>>;

// Six kinds of variable over a few task blocks: far from zero, drifting, constant, missing
// through a whole block, few distinct values; some cases missing in each. Beyond six variables
// the kinds come round again, with values of their own.
Columns awkwardColumns(std::size_t caseCount, std::size_t variableCount = 6) {
    Random random(7);
    Columns columns(variableCount, std::vector<double>(caseCount));
    for (std::size_t c = 0; c < caseCount; ++c) {
        const double common = random.normal();
        const bool inSecondBlock = c >= taskCases && c < 2 * taskCases;
        for (std::size_t v = 0; v < variableCount; ++v) {
            double& cell = columns[v][c];
            switch (v % 6) {
            case 0: cell = random.uniform() < 0.05 ? missing : common + random.normal(); break;
            case 1: cell = random.uniform() < 0.05 ? missing : 1e9 + 0.3 * common + random.uniform(); break;
            case 2: cell = random.uniform() < 0.10 ? missing : 1e6 + 0.001 * static_cast<double>(c) + common; break;
            case 3: cell = 0.1; break;
            case 4: cell = inSecondBlock || random.uniform() < 0.05 ? missing : 2 * common + random.normal(); break;
            default: cell = random.uniform() < 0.30 ? missing : std::floor(5 * random.uniform()) + 1; break;
            }
        }
    }
    return columns;
}

void expectSameMatrix(const CorrelationMatrix& actual, const CorrelationMatrix& expected) {
    ASSERT_EQ(actual.variableCount, expected.variableCount);
    for (std::size_t i = 0; i < expected.variableCount; ++i)
        for (std::size_t j = 0; j < expected.variableCount; ++j) {
            SCOPED_TRACE(::testing::Message() << i << "," << j);
            EXPECT_TRUE(testing::sameBits(actual.coefficient(i, j), expected.coefficient(i, j)))
                << actual.coefficient(i, j) << " against " << expected.coefficient(i, j);
            EXPECT_TRUE(testing::sameBits(actual.pValue(i, j), expected.pValue(i, j)))
                << actual.pValue(i, j) << " against " << expected.pValue(i, j);
            EXPECT_EQ(actual.caseCount(i, j), expected.caseCount(i, j));
        }
}

// Compares r and N with the exact computation: a pair that the definition leaves without a
// value (fewer than three cases, a constant variable) must have none.
void expectExact(const CorrelationMatrix& matrix, const Columns& columns, MissingValues missingValues) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t j = i + 1; j < columns.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << i << "," << j);
            const testing::ExactPair exact = testing::exactPair(columns, i, j, missingValues);
            EXPECT_EQ(matrix.caseCount(i, j), exact.n);
            const bool defined = exact.n >= 3 && exact.xVaries && exact.yVaries;
            if (defined)
                EXPECT_NEAR(matrix.coefficient(i, j), static_cast<double>(exact.r), rTolerance);
            else
                EXPECT_TRUE(std::isnan(matrix.coefficient(i, j))) << matrix.coefficient(i, j);
        }
}

// Both ways: the portable kernel on one thread gives the exact values, and every kernel and
// thread count its bits.
void expectEveryKernelAsPortableAndExact(const Columns& columns) {
    for (const MissingValues missingValues : {MissingValues::Pairwise, MissingValues::Listwise}) {
        SCOPED_TRACE(missingValues == MissingValues::Pairwise ? "pairwise" : "listwise");
        CorrelationMatrix reference;
        {
            const KernelScope scope({SimdLevel::Portable, 1});
            reference = testing::correlateColumns(columns, missingValues);
        }
        expectExact(reference, columns, missingValues);
        for (const KernelSetting& setting : testing::everyKernelSetting()) {
            SCOPED_TRACE(testing::nameOf(setting));
            const KernelScope scope(setting);
            expectSameMatrix(testing::correlateColumns(columns, missingValues), reference);
        }
    }
}

class EveryKernelAndThreadCount : public ::testing::TestWithParam<MissingValues> {};

TEST_P(EveryKernelAndThreadCount, GivesTheSameBitsAsThePortableKernelOnOneThread) {
    const Columns columns = awkwardColumns(3 * taskCases + 517);
    CorrelationMatrix reference;
    {
        const KernelScope scope({SimdLevel::Portable, 1});
        reference = testing::correlateColumns(columns, GetParam());
    }
    std::vector<KernelSetting> settings = testing::everyKernelSetting();
    settings.push_back({SimdLevel::Avx512, 8});
    for (const KernelSetting& setting : settings) {
        SCOPED_TRACE(testing::nameOf(setting));
        const KernelScope scope(setting);
        expectSameMatrix(testing::correlateColumns(columns, GetParam()), reference);
    }
    expectExact(reference, columns, GetParam());
}

INSTANTIATE_TEST_SUITE_P(BothWays, EveryKernelAndThreadCount,
                         ::testing::Values(MissingValues::Pairwise, MissingValues::Listwise),
                         [](const auto& info) {
                             return std::string(info.param == MissingValues::Pairwise ? "Pairwise" : "Listwise");
                         });

// Each count of variables up to eight has a kernel of its own on AVX-512; nine takes the tiles.
class EveryVariableCount : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryVariableCount, GivesTheSameBitsInEveryKernelBothWays) {
    expectEveryKernelAsPortableAndExact(awkwardColumns(2 * taskCases + 301, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(OneToNine, EveryVariableCount, ::testing::Range(std::size_t{1}, std::size_t{10}),
                         [](const auto& info) { return std::to_string(info.param) + "Variables"; });

struct BlockEdge {
    const char* name;
    std::size_t caseCount;
};

class ABlockEdge : public ::testing::TestWithParam<BlockEdge> {};

// Three variables, each missing in its own pattern, so that every pair has its own count.
Columns edgeColumns(std::size_t caseCount) {
    Random random(caseCount + 1);
    Columns columns(3, std::vector<double>(caseCount));
    for (std::size_t c = 0; c < caseCount; ++c) {
        const double common = random.normal();
        columns[0][c] = c % 7 == 3 ? missing : 10 + common + random.normal();
        columns[1][c] = c % 5 == 1 ? missing : -3 * common + random.normal();
        columns[2][c] = c % 11 == 0 ? missing : 1e3 * random.normal();
    }
    return columns;
}

TEST_P(ABlockEdge, CountsEveryCaseOnceAndMatchesTheExactValues) {
    expectEveryKernelAsPortableAndExact(edgeColumns(GetParam().caseCount));
}

INSTANTIATE_TEST_SUITE_P(Table, ABlockEdge,
                         ::testing::Values(BlockEdge{"NoCase", 0}, BlockEdge{"OneCase", 1}, BlockEdge{"TwoCases", 2},
                                           BlockEdge{"ThreeCases", 3}, BlockEdge{"OneLaneShort", 7},
                                           BlockEdge{"OneStep", 8}, BlockEdge{"OneStepAndACase", 9},
                                           BlockEdge{"PassLessOne", passCases - 1}, BlockEdge{"Pass", passCases},
                                           BlockEdge{"PassAndOne", passCases + 1},
                                           BlockEdge{"TaskBlockLessOne", taskCases - 1},
                                           BlockEdge{"TaskBlock", taskCases}, BlockEdge{"TaskBlockAndOne", taskCases + 1},
                                           BlockEdge{"TwoTaskBlocksAndOne", 2 * taskCases + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HardData {
    const char* name;
    std::function<void(std::size_t c, Random& random, double& x, double& y)> make;
};

void PrintTo(const HardData& data, std::ostream* out) { *out << data.name; }

class HardDataOf : public ::testing::TestWithParam<HardData> {};

TEST_P(HardDataOf, GiveTheExactCoefficientWithinTheTolerance) {
    constexpr std::size_t caseCount = 5 * taskCases + 123;
    Random random(99);
    Columns columns(2, std::vector<double>(caseCount));
    for (std::size_t c = 0; c < caseCount; ++c) {
        GetParam().make(c, random, columns[0][c], columns[1][c]);
        if (c % 13 == 5) columns[0][c] = missing;
        if (c % 17 == 2) columns[1][c] = missing;
    }
    for (const MissingValues missingValues : {MissingValues::Pairwise, MissingValues::Listwise}) {
        const KernelScope scope({SimdLevel::Avx512, 2});
        expectExact(testing::correlateColumns(columns, missingValues), columns, missingValues);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HardDataOf,
    ::testing::Values(
        // Sums of squares about zero keep no digit of a spread of 1 at 1e9.
        HardData{"ALargeCommonOffset",
                 [](std::size_t, Random& random, double& x, double& y) {
                     const double u = random.uniform();
                     x = 1e9 + u;
                     y = 1e9 + 0.5 * u + random.uniform();
                 }},
        // The mean moves by 400 spreads over the cases: no one shift stays close.
        HardData{"ADriftingMean",
                 [](std::size_t c, Random& random, double& x, double& y) {
                     const double u = random.normal();
                     x = 1e7 + 0.01 * static_cast<double>(c) + u;
                     y = -2e5 - 0.003 * static_cast<double>(c) + u + random.normal();
                 }},
        // Each task block's first value, its shift, lies 1e6 spreads away from the rest.
        HardData{"AnOutlierFirstInEachBlock",
                 [](std::size_t c, Random& random, double& x, double& y) {
                     const double u = random.normal();
                     x = c % taskCases == 0 ? 1e6 : u;
                     y = c % taskCases == 0 ? -1e6 : u + random.normal();
                 }},
        // Where the other variable is missing, x spreads a million times wider: its sums over all
        // its cases keep few digits of the pair's own.
        HardData{"AVariableFarWiderWhereTheOtherIsMissing",
                 [](std::size_t c, Random& random, double& x, double& y) {
                     const double u = random.normal();
                     x = c % 17 == 2 ? 1e6 * random.normal() : u;
                     y = u + random.normal();
                 }},
        // ... and constant on the pair's own cases, 0.3 from each block's shift: no coefficient.
        HardData{"AVariableConstantWhereTheOtherIsPresent",
                 [](std::size_t c, Random& random, double& x, double& y) {
                     const bool blockStart = c % taskCases == 0;
                     x = blockStart ? 5.3 : c % 17 == 2 ? 1e6 * random.normal() : 5;
                     y = blockStart ? missing : random.normal();
                 }},
        HardData{"HugeMagnitudes",
                 [](std::size_t, Random& random, double& x, double& y) {
                     const double u = random.normal();
                     x = 1e150 * u;
                     y = 3e149 * (u + random.normal());
                 }},
        HardData{"TinyMagnitudes",
                 [](std::size_t, Random& random, double& x, double& y) {
                     const double u = random.normal();
                     x = 1e-140 * u;
                     y = -1e-140 * (u + 2 * random.normal());
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host::engine
