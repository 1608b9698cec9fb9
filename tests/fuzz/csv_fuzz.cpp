// Any bytes are read as a data file or refused with an error; what is read is whole: every
// variable holds one cell for every case.
#include "host/engine/data/data_file.h"

#include "runtime/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto set = host::engine::parseCsv(std::string_view(reinterpret_cast<const char*>(data), size),
                                                "fuzz.csv");
        for (const auto& variable : set.variables) {
            const std::size_t cells = variable.kind == host::engine::VariableKind::Numeric ? variable.numbers.size()
                                                                                           : variable.texts.size();
            if (cells != set.caseCount) std::abort();
        }
    } catch (const runtime::RuntimeError&) {
        // A refused file is a correct answer.
    }
    return 0;
}
