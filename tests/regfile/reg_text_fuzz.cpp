// Fuzz target of the .reg reader: any bytes are read or refused with a format error, and whatever
// is read is written and read back to the same export.
#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    regfile::RegFileStore store;
    try {
        store.loadBytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.reg");
    } catch (const runtime::RuntimeError&) {
        return 0;
    }
    const platform::Bytes exported = store.exportBytes();
    regfile::RegFileStore reread;
    reread.loadBytes(exported, "export.reg");
    if (reread.exportBytes() != exported) std::abort();
    return 0;
}
