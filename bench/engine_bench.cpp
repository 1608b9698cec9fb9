// The engine's speed goals, measured on one thread. Each benchmark reports its best time per run
// (ms), the bound (bound_ms: one read of the same bytes, summed so that nothing is skipped) and
// their ratio (x_bound), besides the throughput that Google Benchmark prints.
#include "host/engine/correlations.h"
#include "host/engine/data_file.h"
#include "host/engine/engine.h"
#include "host/engine/kno.h"
#include "host/engine/sample_data.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace host::engine;
using Clock = std::chrono::steady_clock;

constexpr std::size_t caseCount = 1'000'000;
constexpr std::size_t variableCount = 7;
constexpr double missingShare = 0.05;
constexpr int knoRepeats = 25'000;  // four items each: 100,000 items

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

// Reads every byte once with a sum that the compiler cannot drop.
std::uint64_t streamOnce(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t lanes[8] = {};
    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64)
        for (int k = 0; k < 8; ++k) {
            std::uint64_t word;
            std::memcpy(&word, p + i + 8 * k, 8);
            lanes[k] += word;
        }
    std::uint64_t sum = 0;
    for (const auto lane : lanes) sum += lane;
    for (; i < bytes; ++i) sum += p[i];
    return sum;
}

// A new folder under the system's temporary folder, removed with all it holds at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        do path_ = std::filesystem::temp_directory_path() / ("engine-bench-" + std::to_string(random()));
        while (!std::filesystem::create_directory(path_));
    }
    ~TemporaryFolder() {
        std::error_code ignored;  // a folder left in the temporary folder spoils no figure
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string path() const { return path_.string(); }
    std::string filePath(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Best of several reads of the buffers, as the bound of a run over the same bytes.
template <class Buffers>
double streamBound(const Buffers& buffers) {
    double best = std::numeric_limits<double>::infinity();
    for (int repeat = 0; repeat < 7; ++repeat) {
        const auto start = Clock::now();
        std::uint64_t sum = 0;
        for (const auto& [data, bytes] : buffers) sum += streamOnce(data, bytes);
        benchmark::DoNotOptimize(sum);
        best = std::min(best, secondsSince(start));
    }
    return best;
}

void report(benchmark::State& state, double bestSeconds, double boundSeconds, std::size_t bytes) {
    state.counters["ms"] = bestSeconds * 1e3;
    state.counters["bound_ms"] = boundSeconds * 1e3;
    state.counters["x_bound"] = bestSeconds / boundSeconds;
    state.counters["GB/s"] = static_cast<double>(bytes) / bestSeconds / 1e9;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Seven related variables, 5 % of the cells missing at random.
std::vector<std::vector<double>> correlatedColumns() {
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

void CorrelationsPairwise1MCases7Variables(benchmark::State& state) {
    const auto columns = correlatedColumns();
    std::vector<const double*> pointers;
    std::vector<std::pair<const void*, std::size_t>> buffers;
    for (const auto& column : columns) {
        pointers.push_back(column.data());
        buffers.emplace_back(column.data(), column.size() * sizeof(double));
    }
    const double bound = streamBound(buffers);
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto start = Clock::now();
        auto matrix = correlate(pointers, caseCount, MissingValues::Pairwise, Tails::Two);
        benchmark::DoNotOptimize(matrix.coefficients.data());
        best = std::min(best, secondsSince(start));
    }
    report(state, best, bound, variableCount * caseCount * sizeof(double));
}

std::string csvText() {
    const auto columns = correlatedColumns();
    std::string text = "educ,jobtime,jobcat,minority,prevexp,salbegin,salary\n";
    text.reserve(caseCount * variableCount * 9);
    char buffer[32];
    for (std::size_t c = 0; c < caseCount; ++c) {
        for (std::size_t v = 0; v < variableCount; ++v) {
            if (v > 0) text.push_back(',');
            const double value = columns[v][c];
            if (std::isnan(value)) continue;
            // Whole numbers in some columns, two decimals in others, as data files hold them.
            const int length = v % 2 == 0 ? std::snprintf(buffer, sizeof buffer, "%.0f", value)
                                          : std::snprintf(buffer, sizeof buffer, "%.2f", value);
            text.append(buffer, static_cast<std::size_t>(length));
        }
        text.push_back('\n');
    }
    return text;
}

void ParseCsv1MCases7Variables(benchmark::State& state) {
    const std::string text = csvText();
    const double bound = streamBound(std::vector{std::pair{static_cast<const void*>(text.data()), text.size()}});
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto start = Clock::now();
        DataSet data = parseCsv(text, "bench.csv");
        benchmark::DoNotOptimize(data.variables.data());
        best = std::min(best, secondsSince(start));
    }
    report(state, best, bound, text.size());
}

void ReadCsvFile1MCases7Variables(benchmark::State& state) {
    const std::string text = csvText();
    TemporaryFolder folder;
    const std::string path = folder.filePath("bench.sav");
    if (!writeFile(path, text)) {
        state.SkipWithError("cannot write the CSV file");
        return;
    }
    const double bound = streamBound(std::vector{std::pair{static_cast<const void*>(text.data()), text.size()}});
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto start = Clock::now();
        DataSet data = readDataFile(path);
        benchmark::DoNotOptimize(data.variables.data());
        best = std::min(best, secondsSince(start));
    }
    report(state, best, bound, text.size());
}

// 100,000 items: the output of the applets' command, 25,000 times over.
std::string knoOf100000Items() {
    TemporaryFolder folder;
    Engine engine;
    engine.openDataFile(writeSampleData(folder.path()).front());
    OutputDocument& output = engine.newOutputDocument();
    engine.runCommands("CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary "
                       "/PRINT=TWOTAIL NOSIG /MISSING=PAIRWISE .");
    const std::string one = knoText(output);
    const std::size_t first = one.find("[\n") + 2, last = one.rfind("\n]}");
    const std::string items = one.substr(first, last - first);
    std::string text = one.substr(0, first);
    text.reserve(knoRepeats * (items.size() + 2) + 16);
    for (int repeat = 0; repeat < knoRepeats; ++repeat) {
        if (repeat > 0) text.append(",\n");
        text.append(items);
    }
    text.append(one.substr(last));
    return text;
}

void OpenKno100000Items(benchmark::State& state) {
    const std::string text = knoOf100000Items();
    TemporaryFolder folder;
    const std::string path = folder.filePath("bench.kno");
    if (!writeFile(path, text)) {
        state.SkipWithError("cannot write the .kno file");
        return;
    }
    const double bound = streamBound(std::vector{std::pair{static_cast<const void*>(text.data()), text.size()}});
    double best = std::numeric_limits<double>::infinity();
    std::int32_t items = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto document = openKno(path);
        items = document->count();
        best = std::min(best, secondsSince(start));
        state.PauseTiming();
        document.reset();  // freeing the document is not part of opening it
        state.ResumeTiming();
    }
    state.counters["items"] = items;
    report(state, best, bound, text.size());
}

}  // namespace

BENCHMARK(CorrelationsPairwise1MCases7Variables)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ParseCsv1MCases7Variables)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReadCsvFile1MCases7Variables)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OpenKno100000Items)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
