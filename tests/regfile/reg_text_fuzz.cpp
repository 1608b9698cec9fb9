// Fuzz target of the .reg reader: any bytes are read or refused with a format error, and whatever
// is read is written and read back to the same export.
#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    regfile::RegFileStore store;
    try {
        store.loadBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                        QStringLiteral("fuzz.reg"));
    } catch (const runtime::RuntimeError&) {
        return 0;
    }
    const QByteArray exported = store.exportBytes();
    regfile::RegFileStore reread;
    reread.loadBytes(exported, QStringLiteral("export.reg"));
    if (reread.exportBytes() != exported) std::abort();
    return 0;
}
