// The fast reading of plain numeric rows against the general reading on the same bytes: both
// must read them to the same variables and the same doubles bit for bit, or refuse them with the
// same message. The first byte picks how the fast reading runs (wide kernels, threads, the size
// of its blocks), so that blocks end anywhere, inside quotes and between CR and LF too. A
// difference prints what differs and stops with a crash, which libFuzzer reports with the input.
#include "host/engine/system/cpu_features.h"
#include "host/engine/data/csv_fast.h"
#include "host/engine/data/data_file.h"
#include "host/engine/system/parallel.h"

#include "runtime/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using host::engine::DataSet;

struct Outcome {
    std::optional<DataSet> data;
    std::string message;
};

template <class Read>
Outcome outcomeOf(Read read) {
    try {
        return {read(), {}};
    } catch (const runtime::RuntimeError& error) {
        return {std::nullopt, error.descriptionUtf8()};
    }
}

[[noreturn]] void readingsDiffer(const std::string& what) {
    std::fprintf(stderr, "csv_diff_fuzz: the fast and the general reading differ: %s\n", what.c_str());
    __builtin_trap();
}

void compare(const DataSet& fast, const DataSet& general) {
    if (fast.caseCount != general.caseCount) readingsDiffer("the count of cases");
    if (fast.variables.size() != general.variables.size()) readingsDiffer("the count of variables");
    for (std::size_t i = 0; i < general.variables.size(); ++i) {
        const auto& a = fast.variables[i];
        const auto& b = general.variables[i];
        if (a.name != b.name || a.kind != b.kind || a.firstTextRow != b.firstTextRow || a.texts != b.texts)
            readingsDiffer("variable " + std::to_string(i + 1) + ": its name, kind or texts");
        const std::size_t bytes = b.numbers.size() * sizeof(double);
        const bool sameNumbers =
            a.numbers.size() == b.numbers.size() && (bytes == 0 || std::memcmp(a.numbers.data(), b.numbers.data(), bytes) == 0);
        if (!sameNumbers)
            readingsDiffer("variable " + std::to_string(i + 1) + ": its numbers");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using namespace host::engine;
    const std::uint8_t setting = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    setSimdLevel(static_cast<SimdLevel>(setting % 3));
    setThreadCount(1 + (setting / 3) % 3);
    setCsvBlockBytes((setting / 9) % 28);  // 0, the default, or 1 to 27 bytes

    const Outcome fast = outcomeOf([&] { return parseCsv(bytes, "fuzz.csv"); });
    const Outcome general = outcomeOf([&] { return parseCsvGenerally(bytes, "fuzz.csv"); });
    if (fast.data.has_value() != general.data.has_value())
        readingsDiffer(fast.data ? "only the general reading refuses: " + general.message
                                 : "only the fast reading refuses: " + fast.message);
    if (!general.data) {
        if (fast.message != general.message)
            readingsDiffer("\"" + fast.message + "\" against \"" + general.message + "\"");
        return 0;
    }
    compare(*fast.data, *general.data);
    return 0;
}
