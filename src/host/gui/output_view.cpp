/*
 * Draws an output document as a column of items in a scrolling view, and lists the same items in
 * an outline. Heights come from counts of lines and rows and are worked out for every item at
 * layout; widths need the texts measured, so each item is measured when it is first drawn or asked
 * for, and then kept. Painting looks up the exposed items by their tops and draws only those. Both
 * classes read the document in place, so they must be given nullptr before it goes, and must be
 * told when items are added.
 */
#include "host/gui/output_view.h"

#include "host/gui/texts.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace host::gui {
namespace {

constexpr int margin = 10;       // around the items
constexpr int itemSpacing = 16;  // between two items
// How far the shade and the activation frame reach beyond an item on each side, in pixels.
constexpr int selectionInset = 4;
// Widths of a table's columns are measured over this many rows at most: enough for any table a
// person reads, and a table of millions of cells still draws at once.
constexpr std::int32_t measuredRows = 2000;

// A text's lines, whatever its line breaks (CR LF, LF or CR).
std::vector<QString> linesOf(const std::string& text) {
    // There is one line more than there are breaks, so an empty text gives one empty line. The
    // text a, CR LF, LF, b gives three lines: "a", an empty one and "b".
    std::vector<QString> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(qtText(std::string_view(text).substr(start, i - start)));
        // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add
        // an empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(qtText(std::string_view(text).substr(start)));
    return lines;
}

// Must agree with the number of lines that linesOf() returns, since heights are laid out from this
// count and drawn from those lines. It builds no strings, which keeps the layout of long texts
// cheap. A CR counts only when no LF follows, so that a pair counts once, at its LF.
int lineCountOf(const std::string& text) {
    int lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++lines;
    }
    return lines;
}

// Bold, and larger by the scale: a base of 10 points at 1.15 gives 11.5.
QFont headingFont(const QFont& base, double scale) {
    QFont font = base;
    font.setBold(true);
    if (scale != 1.0) font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

}  // namespace

// The viewport fills its own background, so paintEvent() draws only the items. The layout runs
// even without a document, because it also sets the font's measures that the scroll steps use.
OutputView::OutputView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    relayout();
}

// nullptr empties the view. The measured widths belong to the old document's items and must go
// with it. The scroll bars return to the start after the layout has set their new ranges.
void OutputView::setDocument(const engine::OutputDocument* document) {
    document_ = document;
    placed_.clear();
    measured_.clear();
    widestMeasured_ = 0;
    relayout();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

// Items are taken to be added at the end: those already placed keep their position and measured
// width, and the layout goes on from the first new one.
void OutputView::itemsAdded() {
    layoutFrom(static_cast<int>(placed_.size()));
    viewport()->update();
}

// Starts over from the current font. Every height and width hangs on it, so the cached ones are
// dropped; the widths come back as items are measured again.
void OutputView::relayout() {
    const QFontMetrics normal(font());
    metrics_.lineHeight = normal.lineSpacing();
    // Three pixels above and three below the text: a font 16 high gives rows of 22.
    metrics_.rowHeight = normal.height() + 2 * 3;
    metrics_.titleHeight = QFontMetrics(headingFont(font(), 1.15)).height() + 6;
    placed_.clear();
    measured_.clear();
    widestMeasured_ = 0;
    layoutFrom(0);
    viewport()->update();
}

// Must add up to what paintTable() and paintText() draw, or items would overlap or leave gaps. A
// change to the spacing there belongs here too.
int OutputView::heightOf(const engine::OutputItem& item) const {
    if (const engine::PivotTable* table = item.pivotTable()) {
        // One row more than the table has, for the column labels. With a title of 24, rows of 22
        // and lines of 16, a table of 3 rows and 2 footnotes takes 24 + 4 * 22 + 4 + 2 * 16 = 148.
        const int footnotes = static_cast<int>(table->footnotes().size());
        return metrics_.titleHeight + (table->rowCount() + 1) * metrics_.rowHeight +
               (footnotes > 0 ? 4 + footnotes * metrics_.lineHeight : 0);
    }
    const int lines = lineCountOf(item.text());
    // A title's first line takes the title height and any further ones the plain line height,
    // while notes have their label as a heading above all their lines.
    if (item.type() == engine::ItemType::Title) return metrics_.titleHeight + (lines - 1) * metrics_.lineHeight;
    if (item.type() == engine::ItemType::Notes) return metrics_.titleHeight + lines * metrics_.lineHeight;
    return lines * metrics_.lineHeight;
}

// Places the items from the given one on, each below the one before it. Those before it must
// already be placed, as the start is read from the last of them.
void OutputView::layoutFrom(int first) {
    const int count = document_ != nullptr ? document_->count() : 0;
    // Resizing keeps the entries of earlier items, so their measured widths survive when items are
    // added.
    placed_.resize(static_cast<std::size_t>(count));
    measured_.resize(static_cast<std::size_t>(count));
    int top = first == 0 ? margin : placed_[first - 1].top + placed_[first - 1].height + itemSpacing;
    for (int i = first; i < count; ++i) {
        placed_[static_cast<std::size_t>(i)] = {top, heightOf(document_->item(i))};
        top += placed_[static_cast<std::size_t>(i)].height + itemSpacing;
    }
    // The loop leaves top one spacing past the last item, so that is taken off and the bottom
    // margin added. Two items of heights 148 and 16 stand at 10 and 174; top ends at 206, and the
    // content is 206 - 16 + 10 = 200 high.
    contentHeight_ = count == 0 ? 0 : top - itemSpacing + margin;
    updateScrollRanges();
}

// Fills the cache on first use, although the method is const. The reference points into measured_,
// so it holds only until the next layout.
const OutputView::Measured& OutputView::measured(int index) const {
    Measured& measured = measured_[static_cast<std::size_t>(index)];
    if (measured.done) return measured;
    const engine::OutputItem& item = document_->item(index);
    const QFontMetrics normal(font());
    const QFontMetrics heading(headingFont(font(), 1.15));
    if (const engine::PivotTable* table = item.pivotTable()) {
        // Wider texts below the measured rows do not widen their column.
        const std::int32_t rows = std::min(table->rowCount(), measuredRows);
        int labels = 0;
        for (std::int32_t row = 0; row < rows; ++row)
            labels = std::max(labels, normal.horizontalAdvance(qtText(table->rowLabels()[row])));
        // Entry 0 is the column of row labels, so data column c stands at c + 1 in columns. The
        // painting and cellRect() rely on this.
        measured.columns.push_back(labels + 2 * metrics_.padding);
        for (std::int32_t column = 0; column < table->columnCount(); ++column) {
            int widest = normal.horizontalAdvance(qtText(table->columnLabels()[column]));
            for (std::int32_t row = 0; row < rows; ++row)
                widest = std::max(widest, normal.horizontalAdvance(qtText(table->cellText(row, column))));
            measured.columns.push_back(widest + 2 * metrics_.padding);
        }
        int width = 0;
        for (const int column : measured.columns) width += column;
        // The title and the footnotes may be wider than the grid, so the item's width can exceed
        // the sum of its columns.
        width = std::max(width, heading.horizontalAdvance(qtText(table->title())));
        for (const std::string& footnote : table->footnotes())
            width = std::max(width, normal.horizontalAdvance(qtText(footnote)));
        measured.width = width;
    } else {
        // Notes show their label in the heading font above the text, so it counts towards the
        // width. A title's own lines are measured in the heading font, as they are drawn.
        int width = item.type() == engine::ItemType::Notes ? heading.horizontalAdvance(qtText(item.label())) : 0;
        const QFontMetrics& lines = item.type() == engine::ItemType::Title ? heading : normal;
        for (const QString& line : linesOf(item.text())) width = std::max(width, lines.horizontalAdvance(line));
        measured.width = width;
    }
    measured.done = true;
    // The horizontal range thus grows as wider items come into view, instead of measuring the
    // whole document at the start.
    if (measured.width > widestMeasured_) {
        widestMeasured_ = measured.width;
        // Not from inside a paint: a new range may show a scroll bar, which resizes the viewport.
        auto* view = const_cast<OutputView*>(this);
        // The view is also the call's context, so Qt drops the call if the view is deleted first.
        QMetaObject::invokeMethod(view, [view] { view->updateScrollRanges(); }, Qt::QueuedConnection);
    }
    return measured;
}

// The ranges are what does not fit: a content of 900 in a viewport 600 high scrolls from 0 to 300.
// Content that fits gives a range of 0.
void OutputView::updateScrollRanges() {
    const QSize area = viewport()->size();
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(metrics_.rowHeight);
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(metrics_.rowHeight);
    // Adds both side margins and the frame's reach to the widest item measured so far: 700 in a
    // viewport 600 wide gives 700 + 20 + 4 - 600 = 124.
    horizontalScrollBar()->setRange(0, std::max(0, widestMeasured_ + 2 * margin + selectionInset - area.width()));
}

void OutputView::scrollToItem(int index) {
    if (index < 0 || index >= static_cast<int>(placed_.size())) return;
    // Leaves the margin above the item, so the first one scrolls to 0. The scroll bar limits the
    // value to its range, so an item near the end may stand lower in the view.
    verticalScrollBar()->setValue(placed_[static_cast<std::size_t>(index)].top - margin);
    viewport()->update();
}

// From the document's coordinates to the viewport's: an item at 174 with the view scrolled down by
// 100 is drawn at 74. The index must be valid; the callers check it.
QPoint OutputView::origin(int index) const {
    return {margin - horizontalScrollBar()->value(),
            placed_[static_cast<std::size_t>(index)].top - verticalScrollBar()->value()};
}

// In viewport coordinates, so it changes with scrolling. It measures the item if that has not been
// done yet, and is empty for an index out of range.
QRect OutputView::itemRect(int index) const {
    if (document_ == nullptr || index < 0 || index >= static_cast<int>(placed_.size())) return {};
    return {origin(index), QSize(measured(index).width, placed_[static_cast<std::size_t>(index)].height)};
}

QRect OutputView::cellRect(int index, int row, int column) const {
    if (document_ == nullptr || index < 0 || index >= static_cast<int>(placed_.size())) return {};
    const engine::PivotTable* table = document_->item(index).pivotTable();
    if (table == nullptr || row < 0 || row >= table->rowCount() || column < 0 || column >= table->columnCount())
        return {};
    const Measured& widths = measured(index);
    int x = origin(index).x();
    // Adds up the label column and the data columns before this one. With widths 80, 50 and 60,
    // data column 1 starts 130 from the item's left and is 60 wide.
    for (int i = 0; i <= column; ++i) x += widths.columns[static_cast<std::size_t>(i)];
    // One row down for the column labels, so row 0 starts a full row below the title.
    const int y = origin(index).y() + metrics_.titleHeight + (row + 1) * metrics_.rowHeight;
    return {x, y, widths.columns[static_cast<std::size_t>(column) + 1], metrics_.rowHeight};
}

QRect OutputView::activationFrameRect(int index) const {
    const QRect item = itemRect(index);
    // An empty rectangle stays empty; widened, it would become a small square around nothing.
    return item.isEmpty() ? QRect() : item.adjusted(-selectionInset, -selectionInset, selectionInset, selectionInset);
}

void OutputView::paintEvent(QPaintEvent* event) {
    if (document_ == nullptr || placed_.empty()) return;
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const int scrolled = verticalScrollBar()->value();
    // The first item whose bottom is below the exposed top.
    const auto first = std::partition_point(placed_.begin(), placed_.end(), [&](const Placed& placed) {
        return placed.top + placed.height - scrolled < exposed.top() - selectionInset - frameWidth;
    });
    // Stops at the first item wholly below the exposed part. The inset is allowed for, because an
    // item's frame may reach into view when the item itself does not.
    for (auto at = first; at != placed_.end() && at->top - scrolled <= exposed.bottom() + selectionInset; ++at) {
        const int index = static_cast<int>(at - placed_.begin());
        const engine::OutputItem& item = document_->item(index);
        const QPoint corner = origin(index);
        // The shade goes under the item and is mostly transparent, so the texts stay readable on
        // it.
        if (item.isSelected()) {
            QColor shade = palette().color(QPalette::Highlight);
            shade.setAlpha(40);
            painter.fillRect(activationFrameRect(index), shade);
        }
        if (item.pivotTable() != nullptr)
            paintTable(painter, index, corner, exposed);
        else
            paintText(painter, item, corner);
        // Drawn last, over the item's own content. Only tables get this frame, and the saved
        // painter state keeps its pen and brush from the next item.
        if (item.isActivated() && item.pivotTable() != nullptr) {
            painter.save();
            painter.setPen(QPen(palette().color(QPalette::Highlight), frameWidth, Qt::SolidLine, Qt::SquareCap,
                                Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            const QRect frame = activationFrameRect(index);
            // A pen of width 2 on integer coordinates covers the line and the pixel row inside it.
            painter.drawRect(QRectF(frame).adjusted(frameWidth / 2.0, frameWidth / 2.0, -frameWidth / 2.0,
                                                    -frameWidth / 2.0));
            painter.restore();
        }
    }
}

void OutputView::paintText(QPainter& painter, const engine::OutputItem& item, QPoint at) const {
    painter.setPen(palette().color(QPalette::Text));
    int y = at.y();
    if (item.type() == engine::ItemType::Notes) {
        painter.setFont(headingFont(font(), 1.15));
        // The very wide rectangle, about a million pixels, keeps a long line from being cut or
        // wrapped; the viewport does the clipping.
        painter.drawText(QRect(at.x(), y, 1 << 20, metrics_.titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, qtText(item.label()));
        y += metrics_.titleHeight;
    }
    const bool title = item.type() == engine::ItemType::Title;
    painter.setFont(title ? headingFont(font(), 1.15) : font());
    bool firstLine = true;
    for (const QString& line : linesOf(item.text())) {
        // The same heights as in heightOf(): only a title's first line is given the title height.
        const int height = title && firstLine ? metrics_.titleHeight : metrics_.lineHeight;
        painter.drawText(QRect(at.x(), y, 1 << 20, height), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += height;
        firstLine = false;
    }
    painter.setFont(font());
}

// Draws the title, the header row, the exposed rows, the grid's outline and the footnotes, in that
// order. The item must be a table, as the pointer is used unchecked.
void OutputView::paintTable(QPainter& painter, int index, QPoint at, const QRect& exposed) const {
    const engine::PivotTable& table = *document_->item(index).pivotTable();
    const Measured& widths = measured(index);
    const QColor text = palette().color(QPalette::Text);
    const QColor grid = palette().color(QPalette::Mid);
    const int padding = metrics_.padding;

    painter.setPen(text);
    painter.setFont(headingFont(font(), 1.15));
    painter.drawText(QRect(at.x(), at.y(), 1 << 20, metrics_.titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     qtText(table.title()));
    painter.setFont(font());

    const int gridTop = at.y() + metrics_.titleHeight;
    int gridWidth = 0;
    for (const int column : widths.columns) gridWidth += column;
    const int gridHeight = (table.rowCount() + 1) * metrics_.rowHeight;

    // The header row: the column labels over the data columns.
    painter.fillRect(QRect(at.x(), gridTop, gridWidth, metrics_.rowHeight), palette().color(QPalette::AlternateBase));
    // The label column has no heading, so the column labels start after it.
    int x = at.x() + widths.columns[0];
    for (std::int32_t column = 0; column < table.columnCount(); ++column) {
        const int width = widths.columns[static_cast<std::size_t>(column) + 1];
        painter.drawText(QRect(x + padding, gridTop, width - 2 * padding, metrics_.rowHeight), Qt::AlignCenter,
                         qtText(table.columnLabels()[column]));
        x += width;
    }

    // Only the rows on screen: a table may have many.
    const std::int32_t firstRow =
        std::max<std::int32_t>(0, (exposed.top() - gridTop) / metrics_.rowHeight - 2);
    // A few spare rows are drawn at either end, to cover the header offset and the rounding. With
    // the grid's top at -1000, rows of 20 and pixels 0 to 599 exposed, rows 48 to 80 are drawn, of
    // which 49 to 78 are in view.
    const std::int32_t lastRow =
        std::min<std::int32_t>(table.rowCount() - 1, (exposed.bottom() - gridTop) / metrics_.rowHeight + 1);
    for (std::int32_t row = firstRow; row <= lastRow; ++row) {
        const int y = gridTop + (row + 1) * metrics_.rowHeight;
        // Set anew for each row, because the line at the end of the row leaves the grid's colour
        // in the painter.
        painter.setPen(text);
        painter.drawText(QRect(at.x() + padding, y, widths.columns[0] - 2 * padding, metrics_.rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, qtText(table.rowLabels()[row]));
        x = at.x() + widths.columns[0];
        for (std::int32_t column = 0; column < table.columnCount(); ++column) {
            const int width = widths.columns[static_cast<std::size_t>(column) + 1];
            // A hidden cell keeps its place in the grid and shows nothing.
            if (!table.isCellHidden(row, column))
                painter.drawText(QRect(x + padding, y, width - 2 * padding, metrics_.rowHeight),
                                 Qt::AlignRight | Qt::AlignVCenter, qtText(table.cellText(row, column)));
            x += width;
        }
        painter.setPen(grid);
        // The line runs along the top of the row, so the first one parts the header from the data,
        // and the last row's lower edge comes from the outline.
        painter.drawLine(at.x(), y, at.x() + gridWidth - 1, y);
    }

    painter.setPen(grid);
    // One less in each direction, because a thin pen draws one pixel beyond the width and height
    // it is given. The line after it takes the last pixel of the label column.
    painter.drawRect(at.x(), gridTop, gridWidth - 1, gridHeight - 1);
    painter.drawLine(at.x() + widths.columns[0] - 1, gridTop, at.x() + widths.columns[0] - 1, gridTop + gridHeight - 1);

    painter.setPen(text);
    // The gap of 4 is the one that heightOf() allows before the footnotes.
    int y = gridTop + gridHeight + 4;
    for (const std::string& footnote : table.footnotes()) {
        painter.drawText(QRect(at.x(), y, 1 << 20, metrics_.lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         qtText(footnote));
        y += metrics_.lineHeight;
    }
}

// Lines are not wrapped, so a new size changes only the scroll ranges and no item has to be placed
// again.
void OutputView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
}

void OutputView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Heights and measured widths all come from the font, so everything is laid out again.
    if (event->type() == QEvent::FontChange) relayout();
}

OutlineModel::OutlineModel(QObject* parent) : QAbstractListModel(parent) {
    QStyle* style = QApplication::style();
    // By ItemType code: none, log, title, notes, text, pivot table.
    icons_ = {QIcon(),
              style->standardIcon(QStyle::SP_FileDialogDetailedView),
              style->standardIcon(QStyle::SP_FileDialogInfoView),
              style->standardIcon(QStyle::SP_MessageBoxInformation),
              style->standardIcon(QStyle::SP_FileIcon),
              style->standardIcon(QStyle::SP_FileDialogListView)};
}

void OutlineModel::setDocument(const engine::OutputDocument* document) {
    beginResetModel();
    document_ = document;
    // The count is kept rather than read from the document each time: the document may already
    // have grown when the views ask, and Qt wants new rows announced before they are counted.
    rows_ = document != nullptr ? document->count() : 0;
    endResetModel();
}

void OutlineModel::itemsAdded() {
    const int count = document_ != nullptr ? document_->count() : 0;
    // Nothing new to announce, so a repeated call does no harm. With 3 rows known and 5 items in
    // the document, rows 3 to 4 are announced as inserted.
    if (count <= rows_) return;
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
}

// A flat list: an item has no rows below it.
int OutlineModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant OutlineModel::data(const QModelIndex& index, int role) const {
    if (document_ == nullptr || !index.isValid() || index.row() >= rows_) return {};
    const engine::OutputItem& item = document_->item(index.row());
    if (role == Qt::DisplayRole) return qtText(item.label());
    // The type code is the index into the icons, so a new item type needs its icon added in the
    // constructor at the matching position.
    if (role == Qt::DecorationRole) return icons_[static_cast<std::size_t>(item.typeCode())];
    return {};
}

}  // namespace host::gui
