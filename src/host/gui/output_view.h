// The items of an output document drawn one below the other: logs, titles, notes and texts as
// text; a pivot table as a grid with its title, row and column labels, the cells' texts and its
// footnotes. A hidden cell is drawn blank and keeps its space; a selected item has a light
// background, an activated table a frame.
//
// The view lays out only heights when items arrive (they follow from line and row counts alone)
// and measures widths when an item is first drawn, so a document of many items opens at once
// and a repaint costs the items on screen only.
#pragma once

#include "host/engine/documents/output.h"

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QIcon>

#include <vector>

namespace host::gui {

class OutputView final : public QAbstractScrollArea {
public:
    explicit OutputView(QWidget* parent = nullptr);

    // Shows the document (nullptr: none) from its first item.
    void setDocument(const engine::OutputDocument* document);
    // Lays out the items added at the document's end since the last call.
    void itemsAdded();
    void scrollToItem(int index);

    // Where the view draws, in its viewport's coordinates; empty for an item or a cell that is
    // not there. A data cell counts rows and columns from 0 as the table does.
    QRect itemRect(int index) const;
    QRect cellRect(int index, int row, int column) const;
    // The frame around an activated table (a line of frameWidth on this rectangle's edges).
    QRect activationFrameRect(int index) const;
    static constexpr int frameWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Metrics {
        int lineHeight = 0;   // one line of text
        int rowHeight = 0;    // one row of a table
        int titleHeight = 0;  // a table's or a title item's heading
        int padding = 6;      // inside a table's cell
    };
    struct Placed {
        int top = 0;
        int height = 0;
    };
    // Widths, measured when the item is first drawn.
    struct Measured {
        bool done = false;
        int width = 0;
        std::vector<int> columns;  // a table: the row labels' column, then each data column
    };

    void relayout();
    void layoutFrom(int first);
    int heightOf(const engine::OutputItem& item) const;
    const Measured& measured(int index) const;
    void updateScrollRanges();
    QPoint origin(int index) const;  // the item's top left corner in viewport coordinates
    void paintText(QPainter& painter, const engine::OutputItem& item, QPoint at) const;
    void paintTable(QPainter& painter, int index, QPoint at, const QRect& exposed) const;

    const engine::OutputDocument* document_ = nullptr;
    Metrics metrics_;
    std::vector<Placed> placed_;
    mutable std::vector<Measured> measured_;
    mutable int widestMeasured_ = 0;
    int contentHeight_ = 0;
};

// The outline beside the items: each item's type icon and label.
class OutlineModel final : public QAbstractListModel {
public:
    explicit OutlineModel(QObject* parent = nullptr);

    void setDocument(const engine::OutputDocument* document);
    // Rows for the items added since the last call.
    void itemsAdded();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const engine::OutputDocument* document_ = nullptr;
    int rows_ = 0;
    std::vector<QIcon> icons_;  // by item type
};

}  // namespace host::gui
