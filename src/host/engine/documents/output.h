// Output documents: ordered items (a command's log, titles, notes, pivot tables), each with a
// type code, a label and its selected and visible states. A pivot table carries row and column
// labels, footnotes and a grid of data cells, each with a value, its text and a hidden flag.
// Every text is UTF-8.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host::engine {

// Codes as the automation interface gives them; 5 is fixed by the applets, the others are ours.
enum class ItemType : std::int32_t {
    Log = 1,
    Title = 2,
    Notes = 3,
    Text = 4,
    PivotTable = 5,
};
bool isItemType(std::int32_t code);

struct DataCell {
    double value;  // NaN for an empty cell
    std::string text;
    bool hidden;
};

class PivotTable {
    // Texts of all cells live in one buffer: a table of a few hundred cells then costs a few
    // allocations, not one per cell, which keeps opening large documents fast. A cell takes 16
    // bytes: a document of millions of cells is mostly these.
    struct StoredCell {
        double value;
        std::uint32_t textOffset;
        std::uint32_t textSize : 31;
        std::uint32_t hidden : 1;
    };

public:
    // Row or column labels, which never change once a table has them, so that tables of the same
    // labels (a command's, run again) can keep one list of them between them.
    using Labels = std::shared_ptr<const std::vector<std::string>>;

    PivotTable(std::string title, std::vector<std::string> rowLabels, std::vector<std::string> columnLabels);

    // The cells of a table yet to be made, gathered in row-major order, so that a reader that
    // fills every cell once pays no check of the grid per cell.
    class CellList {
    public:
        void reserve(std::size_t cells, std::size_t textBytes) {
            cells_.reserve(cells);
            texts_.resize(textBytes + shortTextRoom);
        }
        std::size_t size() const { return cells_.size(); }
        // HostOutOfRange when the texts of the table would exceed 4 GB, or one text 2 GB.
        void append(double value, std::string_view textUtf8, bool hidden) {
            appendCell(value, textUtf8, hidden, textUtf8.size());
            if (!textUtf8.empty()) std::memcpy(texts_.data() + textsSize_, textUtf8.data(), textUtf8.size());
            textsSize_ += textUtf8.size();
        }
        // As append, for a text shorter than shortTextRoom that views a larger one, which goes
        // on for shortTextRoom bytes from the text's start: copied as that many, at once (the
        // bytes after the text are then overwritten by the next text, or cut off).
        static constexpr std::size_t shortTextRoom = 16;
        void appendShort(double value, std::string_view textUtf8, bool hidden) {
            appendCell(value, textUtf8, hidden, shortTextRoom);
            std::memcpy(texts_.data() + textsSize_, textUtf8.data(), shortTextRoom);
            textsSize_ += textUtf8.size();
        }

    private:
        friend class PivotTable;
        // The cell, with room for copying bytes of its text after the texts so far.
        void appendCell(double value, std::string_view textUtf8, bool hidden, std::size_t bytes) {
            if (textsSize_ + textUtf8.size() > maxTextBytes || textUtf8.size() > maxCellTextBytes) textsTooLarge();
            if (texts_.size() - textsSize_ < bytes) makeRoom(bytes);
            cells_.push_back(StoredCell{value, static_cast<std::uint32_t>(textsSize_),
                                        static_cast<std::uint32_t>(textUtf8.size()), hidden ? 1u : 0u});
        }
        void makeRoom(std::size_t bytes);
        std::string takeTexts() {
            texts_.resize(textsSize_);
            return std::move(texts_);
        }

        std::vector<StoredCell> cells_;
        // The texts are written into the string's own bytes (texts_.size() is the room made),
        // which a short one is copied into faster than it is appended.
        std::string texts_;
        std::size_t textsSize_ = 0;
    };
    // A table of the cells gathered; HostOutOfRange unless there are rows x columns of them.
    PivotTable(std::string title, std::vector<std::string> rowLabels, std::vector<std::string> columnLabels,
               CellList cells);
    // As above, with labels that may be shared with other tables (neither may be null).
    PivotTable(std::string title, Labels rowLabels, Labels columnLabels, CellList cells);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::vector<std::string>& rowLabels() const { return *rowLabels_; }
    const std::vector<std::string>& columnLabels() const { return *columnLabels_; }
    const Labels& sharedRowLabels() const { return rowLabels_; }
    const Labels& sharedColumnLabels() const { return columnLabels_; }
    const std::vector<std::string>& footnotes() const { return footnotes_; }
    void addFootnote(std::string text) { footnotes_.push_back(std::move(text)); }
    // In place of the footnotes so far: a reader's list, taken whole rather than grown.
    void setFootnotes(std::vector<std::string> footnotes) { footnotes_ = std::move(footnotes); }

    std::int32_t rowCount() const { return static_cast<std::int32_t>(rowLabels_->size()); }
    std::int32_t columnCount() const { return static_cast<std::int32_t>(columnLabels_->size()); }

    // Cells by row and column from 0; HostOutOfRange outside the grid.
    DataCell cell(std::int32_t row, std::int32_t column) const;
    double cellValue(std::int32_t row, std::int32_t column) const;
    // Views the table's own text, valid until the next setCell.
    std::string_view cellText(std::int32_t row, std::int32_t column) const;
    bool isCellHidden(std::int32_t row, std::int32_t column) const;
    void setCell(std::int32_t row, std::int32_t column, double value, std::string_view textUtf8, bool hidden = false);
    void setCellHidden(std::int32_t row, std::int32_t column, bool hidden);
    void reserveTextBytes(std::size_t bytes) { texts_.reserve(bytes); }

private:
    static constexpr std::uint64_t maxTextBytes = 0xFFFFFFFFull;
    static constexpr std::uint64_t maxCellTextBytes = 0x7FFFFFFFull;
    [[noreturn]] static void textsTooLarge();
    std::size_t index(std::int32_t row, std::int32_t column) const;

    std::string title_;
    Labels rowLabels_;
    Labels columnLabels_;
    std::vector<std::string> footnotes_;
    std::vector<StoredCell> cells_;
    std::string texts_;
};

class OutputItem {
public:
    // An item of text: a log, a title, notes or plain text.
    OutputItem(ItemType type, std::string label, std::string text);
    // A pivot table item.
    OutputItem(std::string label, std::unique_ptr<PivotTable> table);

    ItemType type() const { return type_; }
    std::int32_t typeCode() const { return static_cast<std::int32_t>(type_); }
    const std::string& label() const { return label_; }
    const std::string& text() const { return text_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool isVisible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }

    // The table of a pivot table item, nullptr for other items.
    PivotTable* pivotTable() const { return table_.get(); }

    // Opens the item for editing and gives its table (nullptr for an item that is no table).
    PivotTable* activate();
    void deactivate() { activated_ = false; }
    bool isActivated() const { return activated_; }

private:
    ItemType type_;
    std::string label_;
    std::string text_;
    bool selected_ = false;
    bool visible_ = true;
    bool activated_ = false;
    std::unique_ptr<PivotTable> table_;
};

// Where a document's window stands; set through the automation interface, drawn by the gui.
struct WindowPlacement {
    std::int32_t state = 0;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    bool visible = false;
};

class OutputDocument {
public:
    std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
    // HostOutOfRange for an index outside 0 to count() - 1.
    OutputItem& item(std::int32_t index) const;
    void append(std::unique_ptr<OutputItem> item) { items_.push_back(std::move(item)); }
    void append(std::vector<std::unique_ptr<OutputItem>> items);
    void reserve(std::size_t count) { items_.reserve(count); }

    // The file the document was opened from or last saved to; empty for a new document.
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }

    WindowPlacement window;
    bool marked = false;
    // Output added or cells hidden or shown since the document was made, opened or last saved.
    bool unsaved = false;

private:
    std::vector<std::unique_ptr<OutputItem>> items_;
    std::string path_;
};

}  // namespace host::engine
