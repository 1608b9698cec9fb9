/*
 * Holds output in memory as a document that owns items, each carrying either a text or a pivot
 * table. A table keeps its cells row by row in one array, and their texts end to end in one UTF-8
 * string that cells refer to by offset and size. Cell access goes through one bounds check, which
 * raises HostOutOfRange before anything is touched. Writing a cell only appends to the shared
 * string, so views of it last only until the next write.
 */
#include "host/engine/output.h"

#include "runtime/errors.h"

#include <limits>

namespace host::engine {
namespace {

constexpr double emptyValue = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Relies on the ItemType codes running without a gap from Log to PivotTable; a type added outside
// those two would be refused here.
bool isItemType(std::int32_t code) {
    return code >= static_cast<std::int32_t>(ItemType::Log) && code <= static_cast<std::int32_t>(ItemType::PivotTable);
}

// The cell count is taken from the members, as the parameters are already moved from, so the class
// must declare both label lists before cells_. Three rows by two columns give six cells, each NaN
// with an empty text.
PivotTable::PivotTable(QString title, QStringList rowLabels, QStringList columnLabels)
    : title_(std::move(title)), rowLabels_(std::move(rowLabels)), columnLabels_(std::move(columnLabels)),
      cells_(static_cast<std::size_t>(rowLabels_.size()) * static_cast<std::size_t>(columnLabels_.size()),
             StoredCell{emptyValue, 0, 0, false}) {}

// The check comes before the casts, which would turn a negative index into a huge one. With 4
// columns, row 1, column 2 is cell 1 * 4 + 2 = 6.
std::size_t PivotTable::index(std::int32_t row, std::int32_t column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        runtime::raise(runtime::ErrorCode::HostOutOfRange,
                       QStringLiteral("there is no cell at row %1, column %2; the table has %3 rows and %4 columns, "
                                      "counted from 0")
                           .arg(row).arg(column).arg(rowCount()).arg(columnCount()));
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columnCount()) + static_cast<std::size_t>(column);
}

DataCell PivotTable::cell(std::int32_t row, std::int32_t column) const {
    const StoredCell& stored = cells_[index(row, column)];
    return DataCell{stored.value, cellText(row, column), stored.hidden};
}

double PivotTable::cellValue(std::int32_t row, std::int32_t column) const { return cells_[index(row, column)].value; }

std::string_view PivotTable::cellTextUtf8(std::int32_t row, std::int32_t column) const {
    const StoredCell& stored = cells_[index(row, column)];
    return std::string_view(texts_).substr(stored.textOffset, stored.textSize);
}

QString PivotTable::cellText(std::int32_t row, std::int32_t column) const {
    const std::string_view text = cellTextUtf8(row, column);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool PivotTable::isCellHidden(std::int32_t row, std::int32_t column) const { return cells_[index(row, column)].hidden; }

// The old text's bytes stay in texts_ and still count toward the limit, so rewriting one cell
// repeatedly uses it up. A refused text leaves the cell as it was.
void PivotTable::setCell(std::int32_t row, std::int32_t column, double value, std::string_view textUtf8, bool hidden) {
    StoredCell& stored = cells_[index(row, column)];
    if (texts_.size() + textUtf8.size() > std::numeric_limits<std::uint32_t>::max())
        runtime::raise(runtime::ErrorCode::HostOutOfRange, QStringLiteral("the texts of one table exceed 4 GB"));
    stored.value = value;
    // Taken before the append: after "12.5", the text "**" gets offset 4 and size 2.
    stored.textOffset = static_cast<std::uint32_t>(texts_.size());
    stored.textSize = static_cast<std::uint32_t>(textUtf8.size());
    stored.hidden = hidden;
    texts_.append(textUtf8);
}

void PivotTable::setCellHidden(std::int32_t row, std::int32_t column, bool hidden) {
    cells_[index(row, column)].hidden = hidden;
}

OutputItem::OutputItem(ItemType type, QString label, QString text)
    : type_(type), label_(std::move(label)), text_(std::move(text)) {}

OutputItem::OutputItem(QString label, std::unique_ptr<PivotTable> table)
    : type_(ItemType::PivotTable), label_(std::move(label)), table_(std::move(table)) {}

// Marks the item even when it has no table and the result is null. The item keeps ownership of the
// table.
PivotTable* OutputItem::activate() {
    activated_ = true;
    return table_.get();
}

OutputItem& OutputDocument::item(std::int32_t index) const {
    if (index < 0 || index >= count())
        runtime::raise(runtime::ErrorCode::HostOutOfRange,
                       QStringLiteral("there is no item %1; the document has %2 items, counted from 0")
                           .arg(index).arg(count()));
    return *items_[static_cast<std::size_t>(index)];
}

void OutputDocument::append(std::vector<std::unique_ptr<OutputItem>> items) {
    // Growing once up front means that no item has been moved yet if the memory cannot be had.
    items_.reserve(items_.size() + items.size());
    for (auto& item : items) items_.push_back(std::move(item));
}

}  // namespace host::engine
