// The engine's speed goals. Each benchmark reports its best time per run (ms), the bound
// (bound_ms: one read of the same bytes on one thread, summed so that nothing is skipped), their
// ratio (x_bound) and the throughput (GB/s), on the number of threads in its name. The reading
// and correlation benchmarks run on one and on two threads; the engine's results do not depend
// on the count, only its speed does. `make bench` compares these figures with the goals.
//
// Where simdjson is at hand (Debian's libsimdjson-dev, on Linux), its DOM parse of the same .kno
// file is timed beside the engine's open, as a yardstick only: the engine never uses it.
#include "bench_data.h"

#include "host/engine/statistics/correlations.h"
#include "host/engine/system/cpu_features.h"
#include "host/engine/data/data_file.h"
#include "host/engine/engine.h"
#include "host/engine/kno/kno.h"
#include "host/engine/system/memory.h"
#include "host/engine/system/parallel.h"
#include "host/engine/data/sample_data.h"

#include <benchmark/benchmark.h>

#ifdef KESTRUM_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace host::engine;
using Clock = std::chrono::steady_clock;
using bench::caseCount;
using bench::variableCount;

constexpr int knoRepeats = 25'000;  // four items each: 100,000 items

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

using Buffers = std::vector<std::pair<const void*, std::size_t>>;

double streamSeconds(const Buffers& buffers) {
    const auto start = Clock::now();
    std::uint64_t sum = 0;
    for (const auto& [data, bytes] : buffers) sum += streamOnce(data, bytes);
    benchmark::DoNotOptimize(sum);
    return secondsSince(start);
}

void report(benchmark::State& state, double bestSeconds, double boundSeconds, std::size_t bytes) {
    state.counters["ms"] = bestSeconds * 1e3;
    state.counters["bound_ms"] = boundSeconds * 1e3;
    state.counters["x_bound"] = bestSeconds / boundSeconds;
    state.counters["GB/s"] = static_cast<double>(bytes) / bestSeconds / 1e9;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Made once: generating them takes longer than most of the runs they feed.
const std::vector<std::vector<double>>& correlatedColumns() {
    static const auto columns = bench::correlatedColumns();
    return columns;
}

const std::string& csvText() {
    static const auto text = bench::csvText(correlatedColumns());
    return text;
}

// The engine's thread count for one benchmark (its argument), back to the default afterwards.
class Threads {
public:
    explicit Threads(benchmark::State& state) {
        setThreadCount(static_cast<unsigned>(state.range(0)));
        state.counters["threads"] = threadCount();
        state.SetLabel(simdLevelName(simdLevel()));
    }
    ~Threads() { setThreadCount(0); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
};

// Times run() (best of the benchmark's iterations) beside one stream of the buffers. The bound
// is sampled between the runs as well as before them, so that a busy spell on the machine cannot
// make the bound of one run look slow or fast beside its figure. What run() returns is freed
// outside the timing: freeing the result is not part of making it.
template <class Run>
void measureBesideStream(benchmark::State& state, const Buffers& buffers, std::size_t bytes, Run run) {
    double bound = std::numeric_limits<double>::infinity();
    for (int repeat = 0; repeat < 7; ++repeat) bound = std::min(bound, streamSeconds(buffers));
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = run();
        best = std::min(best, secondsSince(start));
        state.PauseTiming();
        benchmark::DoNotOptimize(result);
        result = {};
        bound = std::min(bound, streamSeconds(buffers));
        state.ResumeTiming();
    }
    report(state, best, bound, bytes);
}

Buffers bytesOf(const std::string& text) { return {{text.data(), text.size()}}; }

// The same columns as the engine holds a data file's: on huge pages where the system has them.
const std::vector<NumberColumn>& engineColumns() {
    static const auto columns = [] {
        std::vector<NumberColumn> made;
        for (const auto& values : correlatedColumns()) {
            NumberColumn& column = made.emplace_back(values.size());
            std::copy(values.begin(), values.end(), column.begin());
        }
        return made;
    }();
    return columns;
}

void CorrelationsPairwise1MCases7Variables(benchmark::State& state) {
    const Threads threads(state);
    std::vector<const double*> pointers;
    Buffers buffers;
    for (const auto& column : engineColumns()) {
        pointers.push_back(column.data());
        buffers.emplace_back(column.data(), column.size() * sizeof(double));
    }
    measureBesideStream(state, buffers, variableCount * caseCount * sizeof(double),
                        [&] { return correlate(pointers, caseCount, MissingValues::Pairwise, Tails::Two); });
}

// The wide commands: 12 task blocks of cases, so that two threads can share them evenly.
constexpr std::size_t wideCaseCount = 12 * 8192;
constexpr std::size_t wideVariableCount = 300;

const std::vector<std::vector<double>>& wideColumns() {
    static const auto columns = bench::correlatedColumns(wideCaseCount, wideVariableCount);
    return columns;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The first variables of the wide data, beside one stream of their columns. With more threads
// than one the result is checked against one thread's, bit for bit (`identical`).
void correlateWide(benchmark::State& state, std::size_t variables) {
    std::vector<const double*> pointers;
    Buffers buffers;
    for (std::size_t v = 0; v < variables; ++v) {
        pointers.push_back(wideColumns()[v].data());
        buffers.emplace_back(wideColumns()[v].data(), wideCaseCount * sizeof(double));
    }
    const auto run = [&] { return correlate(pointers, wideCaseCount, MissingValues::Pairwise, Tails::Two); };
    CorrelationMatrix reference;
    if (state.range(0) > 1) {
        setThreadCount(1);
        reference = run();
    }
    const Threads threads(state);
    CorrelationMatrix last;
    measureBesideStream(state, buffers, variables * wideCaseCount * sizeof(double), [&] {
        last = run();
        return std::vector<double>();
    });
    if (state.range(0) > 1)
        state.counters["identical"] = sameBits(last.coefficients, reference.coefficients) &&
                                      sameBits(last.pValues, reference.pValues) &&
                                      last.caseCounts == reference.caseCounts;
}

void CorrelationsPairwise98304Cases200Variables(benchmark::State& state) { correlateWide(state, 200); }

void CorrelationsPairwise98304Cases300Variables(benchmark::State& state) { correlateWide(state, 300); }

void ParseCsv1MCases7Variables(benchmark::State& state) {
    const Threads threads(state);
    const std::string& text = csvText();
    measureBesideStream(state, bytesOf(text), text.size(), [&] { return parseCsv(text, "bench.csv"); });
}

// From a file on disk, whose pages are in the cache: the file was just written, and the best run counts.
void ReadCsvFile1MCases7Variables(benchmark::State& state) {
    const Threads threads(state);
    const std::string& text = csvText();
    TemporaryFolder folder;
    const std::string path = folder.filePath("bench.sav");
    if (!writeFile(path, text)) {
        state.SkipWithError("cannot write the CSV file");
        return;
    }
    measureBesideStream(state, bytesOf(text), text.size(), [&] { return readDataFile(path); });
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

const std::string& knoOfAll100000Items() {
    static const std::string text = knoOf100000Items();
    return text;
}

void OpenKno100000Items(benchmark::State& state) {
    const Threads threads(state);
    const std::string& text = knoOfAll100000Items();
    TemporaryFolder folder;
    const std::string path = folder.filePath("bench.kno");
    if (!writeFile(path, text)) {
        state.SkipWithError("cannot write the .kno file");
        return;
    }
    std::int32_t items = 0;
    measureBesideStream(state, bytesOf(text), text.size(), [&] {
        auto document = openKno(path);
        items = document->count();
        return document;
    });
    state.counters["items"] = items;
}

#ifdef KESTRUM_BENCH_SIMDJSON
// simdjson's DOM of the same file, read from it, by a parser that keeps its memory from one
// parse to the next, as its makers advise: its best case.
void SimdjsonDomParseKno100000Items(benchmark::State& state) {
    const Threads threads(state);
    const std::string& text = knoOfAll100000Items();
    TemporaryFolder folder;
    const std::string path = folder.filePath("bench.kno");
    if (!writeFile(path, text)) {
        state.SkipWithError("cannot write the .kno file");
        return;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.load(path).get(root) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson refused the file");
        return;
    }
    measureBesideStream(state, bytesOf(text), text.size(), [&] {
        const bool parsed = parser.load(path).get(root) == simdjson::SUCCESS;
        benchmark::DoNotOptimize(parsed);
        return parsed;
    });
}
#endif

}  // namespace

BENCHMARK(CorrelationsPairwise98304Cases200Variables)->ArgName("threads")->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(CorrelationsPairwise98304Cases300Variables)->ArgName("threads")->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(CorrelationsPairwise1MCases7Variables)->ArgName("threads")->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ParseCsv1MCases7Variables)->ArgName("threads")->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReadCsvFile1MCases7Variables)->ArgName("threads")->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OpenKno100000Items)->ArgName("threads")->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#ifdef KESTRUM_BENCH_SIMDJSON
BENCHMARK(SimdjsonDomParseKno100000Items)->ArgName("threads")->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// The host's service keeps freed memory for its next document or data file; so does this process.
int main(int argc, char** argv) {
    keepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
