/*
 * Holds the output of a run as a document of items, some of which carry a pivot table. A table
 * keeps its cells row by row in one flat array, and their texts end to end in one shared buffer,
 * where each cell records an offset and a size. Cell reads and writes go through one
 * bounds-checked index calculation, so a bad position raises HostOutOfRange. The document hands
 * out references to its items, and activating an item gives access to its table.
 */
#include "host/engine/documents/output.h"

#include "runtime/errors.h"

#include <algorithm>
#include <limits>
#include <string>

namespace host::engine {
namespace {

// NaN compares unequal even to itself, so test for it with std::isnan, not ==.
constexpr double emptyValue = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// A plain range check, valid only while Log is the lowest code, PivotTable the highest and no code
// between them is unused.
bool isItemType(std::int32_t code) {
    return code >= static_cast<std::int32_t>(ItemType::Log) && code <= static_cast<std::int32_t>(ItemType::PivotTable);
}

// The cell count is read from the label members because the parameters have been moved from by
// then, so both label members must be initialised before cells_.
PivotTable::PivotTable(std::string title, std::vector<std::string> rowLabels, std::vector<std::string> columnLabels)
    : title_(std::move(title)), rowLabels_(std::make_shared<const std::vector<std::string>>(std::move(rowLabels))),
      columnLabels_(std::make_shared<const std::vector<std::string>>(std::move(columnLabels))),
      cells_(static_cast<std::size_t>(rowLabels_->size()) * static_cast<std::size_t>(columnLabels_->size()),
             StoredCell{emptyValue, 0, 0, false}) {}

PivotTable::PivotTable(std::string title, std::vector<std::string> rowLabels, std::vector<std::string> columnLabels,
                       CellList cells)
    : PivotTable(std::move(title), std::make_shared<const std::vector<std::string>>(std::move(rowLabels)),
                 std::make_shared<const std::vector<std::string>>(std::move(columnLabels)), std::move(cells)) {}

PivotTable::PivotTable(std::string title, Labels rowLabels, Labels columnLabels, CellList cells)
    : title_(std::move(title)), rowLabels_(std::move(rowLabels)), columnLabels_(std::move(columnLabels)),
      cells_(std::move(cells.cells_)), texts_(cells.takeTexts()) {
    // One operand is widened to 64 bits before multiplying. With 3 rows and 4 columns exactly 12
    // cells are accepted.
    const auto expected = static_cast<std::uint64_t>(rowLabels_->size()) * columnLabels_->size();
    if (cells_.size() != expected)
        runtime::raise(runtime::ErrorCode::HostOutOfRange,
                       std::to_string(cells_.size()) + " cells cannot fill a table of " +
                           std::to_string(rowLabels_->size()) + " rows and " + std::to_string(columnLabels_->size()) +
                           " columns");
}

// Doubling keeps repeated appends cheap. With 100 bytes allotted and 90 used, 30 more give
// max(200, 120) = 200.
void PivotTable::CellList::makeRoom(std::size_t bytes) {
    texts_.resize(std::max(2 * texts_.size(), textsSize_ + bytes));
}

void PivotTable::textsTooLarge() {
    runtime::raise(runtime::ErrorCode::HostOutOfRange, "the texts of one table exceed 4 GB, or one cell's 2 GB");
}

std::size_t PivotTable::index(std::int32_t row, std::int32_t column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        runtime::raise(runtime::ErrorCode::HostOutOfRange,
                       "there is no cell at row " + std::to_string(row) + ", column " + std::to_string(column) +
                           "; the table has " + std::to_string(rowCount()) + " rows and " +
                           std::to_string(columnCount()) + " columns, counted from 0");
    // Row-major position: in a table of 5 columns, row 2, column 3 is cell 2 * 5 + 3 = 13.
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columnCount()) + static_cast<std::size_t>(column);
}

DataCell PivotTable::cell(std::int32_t row, std::int32_t column) const {
    const StoredCell& stored = cells_[index(row, column)];
    return DataCell{stored.value, std::string(cellText(row, column)), stored.hidden != 0};
}

double PivotTable::cellValue(std::int32_t row, std::int32_t column) const { return cells_[index(row, column)].value; }

// The view points into the shared buffer, so a later setCell on any cell may invalidate it.
std::string_view PivotTable::cellText(std::int32_t row, std::int32_t column) const {
    const StoredCell& stored = cells_[index(row, column)];
    return std::string_view(texts_).substr(stored.textOffset, stored.textSize);
}

bool PivotTable::isCellHidden(std::int32_t row, std::int32_t column) const {
    return cells_[index(row, column)].hidden != 0;
}

void PivotTable::setCell(std::int32_t row, std::int32_t column, double value, std::string_view textUtf8, bool hidden) {
    StoredCell& stored = cells_[index(row, column)];
    if (texts_.size() + textUtf8.size() > maxTextBytes || textUtf8.size() > maxCellTextBytes) textsTooLarge();
    // The text first: when there is no memory for it, the cell stays as it was.
    const auto offset = static_cast<std::uint32_t>(texts_.size());
    // Replaced text is not reclaimed: its bytes stay in the buffer and count towards the limit.
    // Adding "abc" to a 10-byte buffer stores offset 10, size 3.
    texts_.append(textUtf8);
    stored.value = value;
    stored.textOffset = offset;
    stored.textSize = static_cast<std::uint32_t>(textUtf8.size());
    stored.hidden = hidden ? 1u : 0u;
}

void PivotTable::setCellHidden(std::int32_t row, std::int32_t column, bool hidden) {
    cells_[index(row, column)].hidden = hidden ? 1u : 0u;
}

OutputItem::OutputItem(ItemType type, std::string label, std::string text)
    : type_(type), label_(std::move(label)), text_(std::move(text)) {}

OutputItem::OutputItem(std::string label, std::unique_ptr<PivotTable> table)
    : type_(ItemType::PivotTable), label_(std::move(label)), table_(std::move(table)) {}

// Returns null for an item built from text. The item keeps ownership of the table.
PivotTable* OutputItem::activate() {
    activated_ = true;
    return table_.get();
}

OutputItem& OutputDocument::item(std::int32_t index) const {
    if (index < 0 || index >= count())
        runtime::raise(runtime::ErrorCode::HostOutOfRange,
                       "there is no item " + std::to_string(index) + "; the document has " +
                           std::to_string(count()) + " items, counted from 0");
    return *items_[static_cast<std::size_t>(index)];
}

void OutputDocument::append(std::vector<std::unique_ptr<OutputItem>> items) {
    // Reserving first means a failed allocation throws before any item has moved, so the document
    // gains all of them or none.
    items_.reserve(items_.size() + items.size());
    for (auto& item : items) items_.push_back(std::move(item));
}

}  // namespace host::engine
