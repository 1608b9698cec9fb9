// kestrum-check.exe: reads the state of the running host back through COM, for the end-to-end
// tests. It never starts the host: a command that needs it fails when it does not run.
//
//   kestrum-check running              "running" (exit 0) or "not running" (exit 1)
//   kestrum-check wait-ended SECONDS   waits for the host to end: "ended" (0) or "still running" (1)
//   kestrum-check documents            one line per open document, in the order they were opened:
//                                        data <path>
//                                        output <item count> marked|unmarked <path>
//   kestrum-check table-size           "<rows> <columns>" of the table below
//   kestrum-check hidden-cells         "<row>,<column>" for each hidden data cell, row by row, of the
//                                      first pivot table labelled "Correlations" in the designated
//                                      (marked) output document
//   kestrum-check shutdown             ends the host if it runs, and waits for it to go
//
// Lines end in "\n" alone. An error says why on standard error and exits 2. Reading a table
// activates its item and deactivates it after: run the checker between an applet's clicks.
#include "host_process.h"
#include "platform/win32/com/com_dispatch.h"
#include "platform/win32/com/com_errors.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using namespace platform::com;

constexpr int answerYes = 0;
constexpr int answerNo = 1;
constexpr int failed = 2;

class CheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

DispatchClient joinHost() {
    if (comtest::hostProcesses().empty()) throw CheckError("the host is not running");
    return DispatchClient(createLocalObject(u"Kestrum.Application"));
}

DispatchClient objectOf(const Variant& result, std::wstring_view member) {
    ComPtr<IDispatch> object = objectResult(result, member);
    if (!object) throw CheckError("the host gave no object for " + runtime::toUtf8(textOf(member)));
    return DispatchClient(std::move(object));
}

std::int32_t integer(const DispatchClient& object, std::wstring_view member) {
    return integerResult(object.get(member), member);
}

DispatchClient designatedOutputDocument(const DispatchClient& application) {
    const std::int32_t count = integer(application, L"OutputDocumentCount");
    for (std::int32_t index = 0; index < count; ++index) {
        DispatchClient document = objectOf(application.get(L"GetOutputDocument", {Variant::integer(index)}),
                                           L"GetOutputDocument");
        if (flagResult(document.get(L"Marked"), L"Marked")) return document;
    }
    throw CheckError("the host has no designated output document");
}

// Calls `read` with the data cells of the "Correlations" table, activated for the while.
template <class Read>
void withCorrelationsCells(Read read) {
    const DispatchClient application = joinHost();
    const DispatchClient items = objectOf(designatedOutputDocument(application).get(L"Items"), L"Items");
    const std::int32_t count = integer(items, L"Count");
    for (std::int32_t index = 0; index < count; ++index) {
        const DispatchClient item = objectOf(items.get(L"GetItem", {Variant::integer(index)}), L"GetItem");
        if (integer(item, L"ItemType") != 5 || textResult(item.get(L"Label"), L"Label") != u"Correlations") continue;
        const DispatchClient table = objectOf(item.get(L"Activate"), L"Activate");
        const DispatchClient cells = objectOf(table.get(L"GetDataCells"), L"GetDataCells");
        read(cells);
        item.call(L"Deactivate");
        return;
    }
    throw CheckError("the designated output document holds no pivot table labelled \"Correlations\"");
}

int running() {
    std::puts(comtest::hostProcesses().empty() ? "not running" : "running");
    return comtest::hostProcesses().empty() ? answerNo : answerYes;
}

int waitEnded(const char* secondsText) {
    char* end = nullptr;
    const long seconds = std::strtol(secondsText, &end, 10);
    if (end == secondsText || *end != '\0' || seconds < 0 || seconds > 3600)
        throw CheckError("wait-ended takes a whole number of seconds from 0 to 3600");
    const bool ended = comtest::waitUntilNoHost(std::chrono::seconds(seconds));
    std::puts(ended ? "ended" : "still running");
    return ended ? answerYes : answerNo;
}

int documents() {
    const DispatchClient application = joinHost();
    const std::int32_t dataCount = integer(application, L"DataDocumentCount");
    for (std::int32_t index = 0; index < dataCount; ++index) {
        const DispatchClient document =
            objectOf(application.get(L"GetDataDocument", {Variant::integer(index)}), L"GetDataDocument");
        std::printf("data %s\n", runtime::toUtf8(textResult(document.get(L"Path"), L"Path")).c_str());
    }
    const std::int32_t outputCount = integer(application, L"OutputDocumentCount");
    for (std::int32_t index = 0; index < outputCount; ++index) {
        const DispatchClient document =
            objectOf(application.get(L"GetOutputDocument", {Variant::integer(index)}), L"GetOutputDocument");
        const DispatchClient items = objectOf(document.get(L"Items"), L"Items");
        std::printf("output %d %s %s\n", static_cast<int>(integer(items, L"Count")),
                    flagResult(document.get(L"Marked"), L"Marked") ? "marked" : "unmarked",
                    runtime::toUtf8(textResult(document.get(L"Path"), L"Path")).c_str());
    }
    return answerYes;
}

int tableSize() {
    withCorrelationsCells([](const DispatchClient& cells) {
        std::printf("%d %d\n", static_cast<int>(integer(cells, L"RowCount")),
                    static_cast<int>(integer(cells, L"ColumnCount")));
    });
    return answerYes;
}

int hiddenCells() {
    withCorrelationsCells([](const DispatchClient& cells) {
        const std::int32_t rows = integer(cells, L"RowCount");
        const std::int32_t columns = integer(cells, L"ColumnCount");
        for (std::int32_t row = 0; row < rows; ++row)
            for (std::int32_t column = 0; column < columns; ++column)
                if (flagResult(cells.get(L"GetCellHidden", {Variant::integer(row), Variant::integer(column)}),
                               L"GetCellHidden"))
                    std::printf("%d,%d\n", static_cast<int>(row), static_cast<int>(column));
    });
    return answerYes;
}

int shutDown() {
    if (!comtest::hostProcesses().empty()) {
        try {
            joinHost().call(L"ShutDown");
        } catch (const runtime::RuntimeError& error) {
            // A host that ends while it answers has done what was asked.
            if (error.number() != runtime::standardError(runtime::ErrorCode::ServerUnavailable).number) throw;
        }
    }
    if (!comtest::waitUntilNoHost(std::chrono::seconds(10))) throw CheckError("the host did not end within 10 s");
    return answerYes;
}

int usage() {
    std::fputs("usage: kestrum-check running | wait-ended SECONDS | documents | table-size | hidden-cells | shutdown\n",
               stderr);
    return failed;
}

int check(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "running" && argc == 2) return running();
    if (command == "wait-ended" && argc == 3) return waitEnded(argv[2]);
    if (command == "documents" && argc == 2) return documents();
    if (command == "table-size" && argc == 2) return tableSize();
    if (command == "hidden-cells" && argc == 2) return hiddenCells();
    if (command == "shutdown" && argc == 2) return shutDown();
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    const ComApartment apartment;
    try {
        const int status = check(argc, argv);
        std::fflush(stdout);
        return status;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "kestrum-check: %s\n", error.what());
        return failed;
    }
}
