// The data window opening the million-case bench file, beside the engine's own open of the same
// file (its bound: the window adds a model and a view over the data in place, so it should cost
// little more), and a scroll through the grid, which asks only for the cells on screen. Runs on
// the offscreen platform unless QT_QPA_PLATFORM names another. Reports ms, bound_ms and x_bound.
#include "bench_data.h"
#include "host/engine/engine.h"
#include "host/gui/data_window.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The bench file, written once for the whole run and removed at its end.
class BenchFile {
public:
    BenchFile() {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() / ("gui-bench-" + std::to_string(random()));
        std::filesystem::create_directory(folder_);
        path_ = (folder_ / "bench.sav").string();
        const std::string text = bench::csvText(bench::correlatedColumns());
        std::ofstream(path_, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    ~BenchFile() {
        std::error_code ignored;  // a file left in the temporary folder spoils no figure
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

const BenchFile& benchFile() {
    static const BenchFile file;
    return file;
}

double bestEngineOpen() {
    double best = std::numeric_limits<double>::infinity();
    for (int repeat = 0; repeat < 3; ++repeat) {
        host::engine::Engine engine;
        const auto start = Clock::now();
        engine.openDataFile(benchFile().path());
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// Open, then the window standing and painted once with its first screen of cases.
void DataWindowOpens1MCases(benchmark::State& state) {
    const double bound = bestEngineOpen();
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        host::engine::Engine engine;
        const auto start = Clock::now();
        host::engine::DataDocument& document = engine.openDataFile(benchFile().path());
        host::gui::DataSetModel model(document.data());
        QTableView view;
        host::gui::setUpDataGrid(view, model);
        view.resize(500, 400);
        view.grab();
        best = std::min(best, secondsSince(start));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["ms"] = best * 1e3;
    state.counters["bound_ms"] = bound * 1e3;
    state.counters["x_bound"] = best / bound;
}

// One screen drawn at each of 100 places from the first case to the last.
void DataWindowScrolls1MCases(benchmark::State& state) {
    host::engine::Engine engine;
    host::engine::DataDocument& document = engine.openDataFile(benchFile().path());
    host::gui::DataSetModel model(document.data());
    QTableView view;
    host::gui::setUpDataGrid(view, model);
    view.resize(500, 400);
    view.grab();
    constexpr int places = 100;
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto start = Clock::now();
        QScrollBar& bar = *view.verticalScrollBar();
        for (int place = 0; place < places; ++place) {
            bar.setValue(static_cast<int>(static_cast<long long>(bar.maximum()) * place / (places - 1)));
            view.viewport()->grab();
        }
        best = std::min(best, secondsSince(start));
    }
    state.counters["ms_per_screen"] = best * 1e3 / places;
}

}  // namespace

BENCHMARK(DataWindowOpens1MCases)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DataWindowScrolls1MCases)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
