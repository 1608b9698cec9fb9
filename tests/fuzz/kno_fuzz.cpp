// Any bytes are opened as a .kno file or refused with an error; a document that opens is saved
// and opened again to the same document, every cell's value to the same bits, and saved again to
// the same text. A failure of that round trip prints what differs and stops with a crash, which
// libFuzzer reports with the input.
#include "host/engine/kno/kno.h"
#include "host/engine/documents/output.h"

#include "runtime/errors.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using host::engine::OutputDocument;
using host::engine::PivotTable;

[[noreturn]] void roundTripFails(const std::string& what, const std::string& saved) {
    std::fprintf(stderr, "kno_fuzz: the saved document does not open as it was: %s\nThe saved text:\n%s\n",
                 what.c_str(), saved.c_str());
    __builtin_trap();
}

// What first differs between two documents, or the empty text.
std::string differenceOf(const OutputDocument& a, const OutputDocument& b) {
    if (a.count() != b.count()) return "the count of items";
    for (std::int32_t index = 0; index < a.count(); ++index) {
        const auto& x = a.item(index);
        const auto& y = b.item(index);
        const std::string item = "item " + std::to_string(index) + ": ";
        if (x.type() != y.type() || x.label() != y.label() || x.text() != y.text() ||
            x.isSelected() != y.isSelected() || x.isVisible() != y.isVisible())
            return item + "its type, label, text or states";
        if ((x.pivotTable() == nullptr) != (y.pivotTable() == nullptr)) return item + "whether it has a table";
        if (x.pivotTable() == nullptr) continue;
        const PivotTable& s = *x.pivotTable();
        const PivotTable& t = *y.pivotTable();
        if (s.title() != t.title() || s.rowLabels() != t.rowLabels() || s.columnLabels() != t.columnLabels() ||
            s.footnotes() != t.footnotes())
            return item + "its table's title, labels or footnotes";
        for (std::int32_t row = 0; row < s.rowCount(); ++row)
            for (std::int32_t column = 0; column < s.columnCount(); ++column)
                if (std::bit_cast<std::uint64_t>(s.cellValue(row, column)) !=
                        std::bit_cast<std::uint64_t>(t.cellValue(row, column)) ||
                    s.cellText(row, column) != t.cellText(row, column) ||
                    s.isCellHidden(row, column) != t.isCellHidden(row, column))
                    return item + "the cell at row " + std::to_string(row) + ", column " + std::to_string(column);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<OutputDocument> document;
    try {
        document = host::engine::parseKno(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.kno");
    } catch (const runtime::RuntimeError&) {
        return 0;  // a refused file is a correct answer
    }
    const std::string saved = host::engine::knoText(*document);
    std::unique_ptr<OutputDocument> reopened;
    try {
        reopened = host::engine::parseKno(saved, "saved.kno");
    } catch (const runtime::RuntimeError& error) {
        roundTripFails("it is refused: " + error.descriptionUtf8(), saved);
    }
    if (const std::string difference = differenceOf(*document, *reopened); !difference.empty())
        roundTripFails(difference + " differs", saved);
    if (host::engine::knoText(*reopened) != saved) roundTripFails("it saves to another text", saved);
    return 0;
}
