/*
 * Makes CSV text of invented personnel records and writes two such files that differ in seed, size
 * and salary scale. For each case, sampleDataCsv draws the values, later ones resting on earlier
 * ones: education shapes the job category, and both shape the salaries. It then appends the cells,
 * some left empty by chance. All draws advance the state of one Generator, so adding, dropping or
 * reordering a draw changes everything after it.
 */
#include "host/engine/data/sample_data.h"

#include "host/engine/system/files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace host::engine {
namespace {

constexpr char header[] = "id,bdate,educ,jobtime,jobcat,minority,prevexp,salbegin,salary\n";

// Share of missing cells per variable; they differ so that pairwise case counts differ.
constexpr double missingEduc = 0.02, missingJobtime = 0.01, missingMinority = 0.005, missingPrevexp = 0.04,
                 missingSalbegin = 0.015, missingSalary = 0.03;

// Repeats act as weights: 12 fills four of the sixteen places, so about a quarter of the cases get
// it.
constexpr int educationLevels[] = {8, 12, 12, 12, 12, 14, 15, 15, 16, 16, 16, 17, 18, 19, 20, 21};

// splitmix64: tiny, fast and defined bit for bit, so the files do not depend on the standard
// library's random distributions, which differ between implementations.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        // Unsigned sums and products wrap modulo 2^64 by definition, which the sequence relies on.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), exact multiples of 2^-53.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // uniform() stays below 1, so the result runs from 0 to bound - 1.
    int below(int bound) { return static_cast<int>(uniform() * bound); }
    // Close to a standard normal: the sum of twelve uniforms, which needs only additions and so
    // gives the same bits everywhere.
    double normal() {
        double sum = 0;
        for (int i = 0; i < 12; ++i) sum += uniform();
        // Twelve uniforms have mean 6 and variance 1, so this centres them on 0, within -6 and 6.
        return sum - 6.0;
    }
    bool chance(double probability) { return uniform() < probability; }

private:
    std::uint64_t state_;
};

// Halves go up: 1234 with step 50 gives floor(24.68 + 0.5) * 50 = 1250.
double roundTo(double value, double step) { return std::floor(value / step + 0.5) * step; }

void appendNumber(std::string& out, double value, bool isMissing) {
    if (!isMissing) {
        // Not printf: the sample files read the same whatever locale the host runs under.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
        out.append(buffer, result.ptr);
    }
}

}  // namespace

std::string sampleDataCsv(const SampleDataShape& shape) {
    Generator random(shape.seed);
    std::string out = header;
    char buffer[64];
    for (int id = 1; id <= shape.cases; ++id) {
        const int birthYear = 1929 + random.below(42);
        const int birthMonth = 1 + random.below(12);
        // Stopping at 28 keeps the day valid in every month.
        const int birthDay = 1 + random.below(28);
        const int educ = educationLevels[random.below(static_cast<int>(std::size(educationLevels)))];
        const int minority = random.chance(0.22) ? 1 : 0;
        const double standing = (educ - 13) / 3.0 - 0.5 * minority + 0.8 * random.normal();
        // With educ 16, minority 0 and no noise, standing is 1.0, which gives category 2.
        const int jobcat = standing > 1.1 ? 3 : standing > 0.7 ? 2 : 1;
        const int jobtime = 63 + random.below(36);
        // Born in 1965 with educ 16 leaves 1990 - 1965 - 18 - 4 = 3 years; the youngest would go
        // negative without the 0.
        const double workingYears = std::max(0, 1990 - birthYear - 18 - (educ - 12));
        const double prevexp = std::clamp(roundTo(workingYears * 12 * (0.1 + 0.5 * random.uniform()), 1), 0.0, 476.0);
        const double salbegin = std::max(
            6000.0, roundTo(shape.salaryScale * (5200 + 780 * (educ - 8) + 2600 * (jobcat == 2) + 9500 * (jobcat == 3) -
                                                 1800 * minority + 6 * prevexp + 1500 * random.normal()),
                            30));
        // A salbegin of 14040 at jobtime 63, category 2 and no noise gives 21762, rounded to
        // 21750.
        const double salary =
            roundTo(salbegin * (1.55 + 0.012 * (jobtime - 63) + 0.05 * (jobcat == 3) + 0.12 * random.normal()), 50);

        std::snprintf(buffer, sizeof buffer, "%d,%04d-%02d-%02d,", id, birthYear, birthMonth, birthDay);
        out += buffer;
        // Whether a cell is missing is drawn only now, so the salaries above rest on the full
        // values even where their cells stay empty.
        appendNumber(out, educ, random.chance(missingEduc));
        out += ',';
        appendNumber(out, jobtime, random.chance(missingJobtime));
        out += ',';
        appendNumber(out, jobcat, false);
        out += ',';
        appendNumber(out, minority, random.chance(missingMinority));
        out += ',';
        appendNumber(out, prevexp, random.chance(missingPrevexp));
        out += ',';
        appendNumber(out, salbegin, random.chance(missingSalbegin));
        out += ',';
        appendNumber(out, salary, random.chance(missingSalary));
        out += '\n';
    }
    return out;
}

std::vector<std::string> writeSampleData(std::string_view folder) {
    makeFolders(folder);
    const std::string local = hostPath(folder);
    // Joined with "/", which both systems open.
    const std::string prefix = local.empty() || local.back() == '/' ? local : local + "/";
    std::vector<std::string> written;
    // The names end in .sav, but the content is CSV text.
    for (const auto& [name, shape] : {std::pair{employeeDataFileName, employeeDataShape}, std::pair{bankDataFileName, bankDataShape}}) {
        const std::string path = prefix + name;
        writeFileAtomically(path, sampleDataCsv(shape));
        written.push_back(path);
    }
    return written;
}

}  // namespace host::engine
