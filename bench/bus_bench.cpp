// The cost of a host call across the bus, each figure beside its bound, in one run on a private
// bus (tests/bus_support): one property read of the host beside a bare round trip through the same
// bus daemon (an echo server with no event loop but sd-bus's own) and a bare Unix-socket round trip;
// and the host calls of one Remove click after its preparation.
//
// Goals: one host call within 1.25 times the bare bus round trip; the Remove click within 1.25
// times its number of calls times the bare bus round trip.
#include "private_bus.h"

#include <benchmark/benchmark.h>
#include <sdbus-c++/sdbus-c++.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

// The object that answers Peer.Ping and the Application calls of the preparation; the paths of the
// document, items, table and cells come from the host's replies instead.
constexpr char root[] = "/org/kestrum/Host1";
constexpr char applicationInterface[] = "org.kestrum.Host1.Application";
constexpr char outputDocumentInterface[] = "org.kestrum.Host1.OutputDocument";
constexpr char itemsInterface[] = "org.kestrum.Host1.OutputItems";
constexpr char itemInterface[] = "org.kestrum.Host1.OutputItem";
constexpr char tableInterface[] = "org.kestrum.Host1.PivotTable";
constexpr char cellsInterface[] = "org.kestrum.Host1.DataCells";
// Run once, in prepare(). BM_RemoveClick looks through the output for a table labelled
// "Correlations", so the click depends on this command.
constexpr char correlations[] =
    "CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary /PRINT=TWOTAIL NOSIG "
    "/MISSING=PAIRWISE .";
// The number of variables in the command above. The click takes a row's place in the matrix as row
// % matrixSize, so the two change together.
constexpr int matrixSize = 7;

constexpr char echoName[] = "org.kestrum.BenchEcho";
constexpr char echoPath[] = "/org/kestrum/BenchEcho";
constexpr char echoInterface[] = "org.kestrum.BenchEcho";

// The order of the members matters: they are destroyed from the last to the first, so the
// connection goes before the host, and the bus that both use goes last.
struct Session {
    std::unique_ptr<testbus::PrivateBus> bus;
    std::unique_ptr<testbus::HostProcess> host;
    std::unique_ptr<sdbus::IConnection> connection;
    std::string outputDocument;
    std::string items;
};
// Points to a local of main(), set once prepare() has succeeded and cleared after the run. The
// benchmarks use it unchecked, so none may run outside that span.
Session* session = nullptr;

void BM_HostPropertyRead(benchmark::State& state) {
    // Made once, outside the loop, so that an iteration times the property read and not the making
    // of a proxy.
    auto items = sdbus::createProxy(*session->connection, testbus::hostBusName, session->items);
    for (auto _ : state) {
        const std::int32_t count = items->getProperty("Count").onInterface(itemsInterface).get<std::int32_t>();
        benchmark::DoNotOptimize(count);
    }
}
// Wall time, since the work is done in other processes while this thread waits; its own CPU time
// would leave most of the round trip out. The summary reads the same real time.
BENCHMARK(BM_HostPropertyRead)->UseRealTime();

// sd-bus answers Peer.Ping itself, inside the host's event loop: the bus and the loop, without the
// service.
void BM_HostPeerPing(benchmark::State& state) {
    auto application = sdbus::createProxy(*session->connection, testbus::hostBusName, root);
    // With no results to store, the call goes out when the statement's temporary is destroyed, and
    // still waits for the reply.
    for (auto _ : state) application->callMethod("Ping").onInterface("org.freedesktop.DBus.Peer");
}
BENCHMARK(BM_HostPeerPing)->UseRealTime();

// The bare bus round trip: a method call to an echo server on its own connection, through the same
// daemon, answered from sd-bus's own loop.
void BM_BareBusRoundTrip(benchmark::State& state) {
    // A second connection, so that each call leaves through the daemon and comes back by it, as a
    // call to the host does.
    auto server = sdbus::createSessionBusConnectionWithAddress(session->bus->address());
    server->requestName(echoName);
    auto echo = sdbus::createObject(*server, echoPath);
    echo->registerMethod("Echo").onInterface(echoInterface).implementedAs([](std::int32_t value) { return value; });
    echo->finishRegistration();
    // Runs on a thread of its own, because the calls below block this one until they are answered.
    // The name and the method are registered first, so the first call finds both.
    server->enterEventLoopAsync();

    auto proxy = sdbus::createProxy(*session->connection, echoName, echoPath);
    for (auto _ : state) {
        std::int32_t answer = 0;
        proxy->callMethod("Echo").onInterface(echoInterface).withArguments(std::int32_t{7}).storeResultsTo(answer);
        benchmark::DoNotOptimize(answer);
    }
    // Stops the loop's thread while the object and the connection it serves still exist; both go
    // at the end of the function.
    server->leaveEventLoop();
}
BENCHMARK(BM_BareBusRoundTrip)->UseRealTime();

// The bound of any local call: one message each way through a Unix socket between two threads.
void BM_UnixSocketRoundTrip(benchmark::State& state) {
    int ends[2];
    // Nothing has been started or opened at this point, so a failure can return without the
    // clean-up at the end.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    // Takes its end by value and sends back whatever it reads. It finishes when read() gives 0
    // (the other end was shut down), on an error, or when a write falls short.
    std::thread echo([peer = ends[1]] {
        char message[64];
        for (;;) {
            const ssize_t count = ::read(peer, message, sizeof message);
            if (count <= 0 || ::write(peer, message, static_cast<std::size_t>(count)) != count) return;
        }
    });
    // The whole array travels each time: the four letters and 60 zero bytes.
    char message[64] = "ping";
    for (auto _ : state) {
        if (::write(ends[0], message, sizeof message) != sizeof message ||
            ::read(ends[0], message, sizeof message) <= 0) {
            // Marks the run as failed, which keeps it out of the summary's figures; the break
            // still leads through the shutdown and the join.
            state.SkipWithError("the echo thread stopped");
            break;
        }
    }
    ::shutdown(ends[0], SHUT_RDWR);
    // Returns because the shutdown above ends the thread's read. The descriptors are closed only
    // afterwards, so the thread never reads from one already closed.
    echo.join();
    ::close(ends[0]);
    ::close(ends[1]);
}
BENCHMARK(BM_UnixSocketRoundTrip)->UseRealTime();

// The host calls of one Remove click after the preparation, in the applet's order: show the
// document, find the "Correlations" table, activate it, hide the cells j >= i mod 7, deactivate.
void BM_RemoveClick(benchmark::State& state) {
    sdbus::IConnection& connection = *session->connection;
    // Kept by hand beside the calls, over all iterations. A call added or taken out below must
    // change it too, as the click's bound is a multiple of it.
    std::int64_t calls = 0;
    for (auto _ : state) {
        auto document = sdbus::createProxy(connection, testbus::hostBusName, session->outputDocument);
        document->setProperty("Visible").onInterface(outputDocumentInterface).toValue(true);
        sdbus::ObjectPath itemsPath;
        document->callMethod("Items").onInterface(outputDocumentInterface).storeResultsTo(itemsPath);
        auto items = sdbus::createProxy(connection, testbus::hostBusName, itemsPath);
        const std::int32_t count = items->getProperty("Count").onInterface(itemsInterface).get<std::int32_t>();
        calls += 3;
        // Declared outside the search because Deactivate, at the end of the click, needs the proxy
        // of the item that was activated.
        std::unique_ptr<sdbus::IProxy> item;
        sdbus::ObjectPath tablePath;
        // A filled tablePath ends the search. A table at index 2 costs three calls for each of
        // three items and two more to select and activate it: 11.
        for (std::int32_t index = 0; index < count && tablePath.empty(); ++index) {
            sdbus::ObjectPath itemPath;
            items->callMethod("GetItem").onInterface(itemsInterface).withArguments(index).storeResultsTo(itemPath);
            item = sdbus::createProxy(connection, testbus::hostBusName, itemPath);
            const auto type = item->getProperty("ItemType").onInterface(itemInterface).get<std::int32_t>();
            const auto label = item->getProperty("Label").onInterface(itemInterface).get<std::string>();
            calls += 3;
            if (type == 5 && label == "Correlations") {
                item->setProperty("Selected").onInterface(itemInterface).toValue(true);
                item->callMethod("Activate").onInterface(itemInterface).storeResultsTo(tablePath);
                calls += 2;
            }
        }
        auto table = sdbus::createProxy(connection, testbus::hostBusName, tablePath);
        sdbus::ObjectPath cellsPath;
        table->callMethod("GetDataCells").onInterface(tableInterface).storeResultsTo(cellsPath);
        auto cells = sdbus::createProxy(connection, testbus::hostBusName, cellsPath);
        const auto columns = cells->getProperty("ColumnCount").onInterface(cellsInterface).get<std::int32_t>();
        const auto rows = cells->getProperty("RowCount").onInterface(cellsInterface).get<std::int32_t>();
        calls += 3;
        // Hides the diagonal and all to its right, one call a cell. With seven columns, row 0
        // hides all seven, row 6 only the last, and row 7 starts the pattern again: 28 calls for
        // every seven rows.
        for (std::int32_t row = 0; row < rows; ++row)
            for (std::int32_t column = 0; column < columns; ++column)
                if (column >= row % matrixSize) {
                    cells->callMethod("SetCellHidden").onInterface(cellsInterface).withArguments(row, column, true);
                    ++calls;
                }
        item->callMethod("Deactivate").onInterface(itemInterface);
        ++calls;
    }
    // The average for one click, whatever number of iterations the library chose.
    state.counters["calls"] = benchmark::Counter(static_cast<double>(calls) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RemoveClick)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps each figure for the summary beside the console's table: the median of the repetitions
// when there are several (--benchmark_repetitions), as one slow wake-up of a busy machine moves a
// mean more than a median.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Prints the usual table first, then records. Without a median, a later repetition overwrites
    // an earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // The bare function name, without suffixes such as "/real_time", so that
            // printSummary() can look it up by the function's own name.
            const std::string& name = run.run_name.function_name;
            // Passes over failed runs, aggregates other than the median, and single runs of a
            // benchmark whose median is already held. Repetitions of 90, 95 and 400 thus leave 95.
            if (run.error_occurred || (!median && (run.run_type != Run::RT_Iteration || medians.count(name))))
                continue;
            if (median) medians.insert(name);
            // The library gives the time in the benchmark's own unit; this brings all to
            // nanoseconds. A click of 1500 microseconds is held as 1,500,000.
            figures[name] = run.GetAdjustedRealTime() * multiplier(run.time_unit);
            const auto calls = run.counters.find("calls");
            if (calls != run.counters.end()) clickCalls = calls->second.value;
        }
    }

    std::map<std::string, double> figures;  // nanoseconds an iteration
    // Names whose figure is a median, which no single run may replace.
    std::set<std::string> medians;
    double clickCalls = 0;

private:
    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1;
        }
    }
};

void printSummary(const SummaryReporter& reporter) {
    constexpr double allowance = 1.25;
    // In microseconds; 0 for a benchmark that left no figure, for instance one filtered out on the
    // command line.
    const auto figure = [&](const char* name) {
        const auto found = reporter.figures.find(name);
        return found == reporter.figures.end() ? 0.0 : found->second / 1000.0;
    };
    const double call = figure("BM_HostPropertyRead");
    const double bare = figure("BM_BareBusRoundTrip");
    const double socket = figure("BM_UnixSocketRoundTrip");
    const double click = figure("BM_RemoveClick");
    // Both bounds are multiples of this figure, so without it there is no summary.
    if (bare <= 0) return;
    const double callBound = allowance * bare;
    // With a bare round trip of 40 microseconds, one call may take 50, and a click of 60 calls
    // 3000.
    const double clickBound = allowance * reporter.clickCalls * bare;
    std::printf("\nFigures beside their bounds (microseconds):\n");
    std::printf("  bare Unix-socket round trip           %9.1f\n", socket);
    std::printf("  bare bus round trip                   %9.1f\n", bare);
    std::printf("  host Peer.Ping                        %9.1f\n", figure("BM_HostPeerPing"));
    std::printf("  one host call (a property read)       %9.1f   bound 1.25 x bare bus = %9.1f   %s\n", call,
                callBound, call <= callBound ? "goal met" : "goal NOT met");
    std::printf("  Remove click (%3.0f host calls)         %9.1f   bound 1.25 x %.0f x bare bus = %9.1f   %s\n",
                reporter.clickCalls, click, reporter.clickCalls, clickBound,
                click <= clickBound ? "goal met" : "goal NOT met");
}

// Each step needs the one before: the bus, the host on it, a connection, then data, output
// document and commands. Returns false if the host does not come up; a failed bus call throws, and
// main() reports it.
bool prepare(Session& prepared) {
    prepared.bus = std::make_unique<testbus::PrivateBus>("bench");
    prepared.host = prepared.bus->startHost();
    if (!prepared.bus->waitForHost()) {
        std::fprintf(stderr, "bus_bench: the host did not start: %s\n", prepared.host->standardError().c_str());
        return false;
    }
    prepared.connection = sdbus::createSessionBusConnectionWithAddress(prepared.bus->address());
    auto application = sdbus::createProxy(*prepared.connection, testbus::hostBusName, root);
    sdbus::ObjectPath data;
    sdbus::ObjectPath output;
    sdbus::ObjectPath items;
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    application->callMethod("OpenDataFile")
        .onInterface(applicationInterface)
        .withArguments(sample)
        .storeResultsTo(data);
    application->callMethod("NewOutputDocument").onInterface(applicationInterface).storeResultsTo(output);
    application->callMethod("RunCommands").onInterface(applicationInterface).withArguments(std::string(correlations),
                                                                                            true);
    auto document = sdbus::createProxy(*prepared.connection, testbus::hostBusName, output);
    document->callMethod("Items").onInterface(outputDocumentInterface).storeResultsTo(items);
    // Only the paths are kept. The proxies made here end with the function, and the benchmarks
    // make their own.
    prepared.outputDocument = output;
    prepared.items = items;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv; anything left over ends the program before a bus
    // or host is started.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Declared outside the try block so that the bus and the host last through the run and the
    // summary.
    Session prepared;
    try {
        if (!prepare(prepared)) return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bus_bench: cannot prepare the host: %s\n", error.what());
        return 1;
    }
    session = &prepared;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    session = nullptr;
    return 0;
}
