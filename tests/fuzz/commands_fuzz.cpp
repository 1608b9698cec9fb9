// Any bytes (UTF-8 or not) are run through the command language against a small data file, or refused with an
// error; an accepted command names only variables of that file, each of them numeric.
#include "host/engine/commands/commands.h"
#include "host/engine/data/data_file.h"

#include "runtime/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const host::engine::DataSet& dataSet() {
    static const host::engine::DataSet data = host::engine::parseCsv(
        "id,bdate,educ,jobtime,jobcat,minority,prevexp,salbegin,salary\n"
        "1,1952-02-03,15,98,3,0,144,27000,57000\n"
        "2,1958-05-23,16,98,1,0,36,18750,40200\n"
        "3,1929-07-26,12,98,1,0,381,12000,21450\n"
        "4,1947-04-15,8,98,1,0,190,13200,21900\n",
        "fuzz.sav");
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto& variables = dataSet().variables;
        for (const auto& command : host::engine::parseCommands(text, &dataSet())) {
            if (command.variables.size() < 2) std::abort();
            for (const int index : command.variables)
                if (index < 0 || static_cast<std::size_t>(index) >= variables.size() ||
                    variables[static_cast<std::size_t>(index)].kind != host::engine::VariableKind::Numeric)
                    std::abort();
        }
    } catch (const runtime::RuntimeError&) {
        // A refused command is a correct answer.
    }
    return 0;
}
