/*
 * Shows a data document as a grid in a window of its own. The model answers the view's questions
 * from the data set as they come, one cell at a time, and HostWindows dresses the window and
 * decides whether a person may close it. Once detach has run, the window has neither model nor
 * document, and its other methods allow for that.
 */
#include "host/gui/data_window.h"

#include "host/gui/texts.h"
#include "host/gui/host_windows.h"
#include "host/presentation/titles.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableView>

#include <limits>

namespace host::gui {

DataSetModel::DataSetModel(const engine::DataSet& data, QObject* parent) : QAbstractTableModel(parent), data_(data) {}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    // Qt asks this of cells too; a table's cells have no rows beneath them, so a valid parent gets
    // 0.
    if (parent.isValid()) return 0;
    // A view counts rows in an int; cases beyond that are not shown.
    return static_cast<int>(std::min<std::size_t>(data_.caseCount, std::numeric_limits<int>::max()));
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(data_.variables.size());
}

// Each column is a variable and each row a case. Roles not handled here get an empty QVariant,
// which leaves the view to its defaults.
QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const engine::Variable& variable = data_.variables[static_cast<std::size_t>(index.column())];
    const auto row = static_cast<std::size_t>(index.row());
    if (role == Qt::DisplayRole) return qtText(variable.text(row));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (variable.kind == engine::VariableKind::Numeric ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return qtText(data_.variables[static_cast<std::size_t>(section)].name);
    return section + 1;  // cases count from 1, as people count them
}

void setUpDataGrid(QTableView& grid, DataSetModel& model) {
    grid.setModel(&model);
    // Fixed rows of one height, set from the font, spare the view from measuring the contents of
    // each row.
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid.verticalHeader()->setDefaultSectionSize(grid.fontMetrics().height() + 6);
    grid.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid.setSelectionMode(QAbstractItemView::ContiguousSelection);
}

DataWindow::DataWindow(engine::DataDocument& document, HostWindows& windows)
    : document_(&document), windows_(windows), grid_(new QTableView(this)),
      model_(new DataSetModel(document.data(), this)) {
    setUpDataGrid(*grid_, *model_);
    setCentralWidget(grid_);
    windows_.dress(*this, nullptr);
    retitle();
}

DataWindow::~DataWindow() = default;

void DataWindow::retitle() {
    if (document_ == nullptr) return;
    setWindowTitle(qtText(presentation::dataWindowTitle(*document_)));
}

// The view lets go of the model before it is deleted, so that it never holds a dead one. The null
// document_ then makes retitle do nothing and lets closeEvent accept.
void DataWindow::detach() {
    grid_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
    document_ = nullptr;
}

void DataWindow::closeEvent(QCloseEvent* event) {
    // The order matters: a detached window closes without closeByPerson being asked. Otherwise a
    // no from it ignores the event, and the window stays open.
    if (document_ == nullptr || windows_.closeByPerson(*this))
        event->accept();
    else
        event->ignore();
}

}  // namespace host::gui
