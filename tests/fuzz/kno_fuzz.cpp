// Any bytes are opened as a .kno file or refused with an error; a document that opens is saved
// and opened again to the same text.
#include "host/engine/kno.h"
#include "host/engine/output.h"

#include "runtime/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<host::engine::OutputDocument> document;
    try {
        document = host::engine::parseKno(std::string_view(reinterpret_cast<const char*>(data), size),
                                          "fuzz.kno");
    } catch (const runtime::RuntimeError&) {
        return 0;  // a refused file is a correct answer
    }
    const std::string saved = host::engine::knoText(*document);
    const auto reopened = host::engine::parseKno(saved, "saved.kno");
    if (host::engine::knoText(*reopened) != saved) std::abort();
    return 0;
}
