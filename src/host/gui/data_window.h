// The data window: the cases of a data document in a grid, one column per variable.
#pragma once

#include "host/engine/engine.h"

#include <QAbstractTableModel>
#include <QMainWindow>

class QTableView;

namespace host::gui {

class HostWindows;

// The data set as a table model, read in place: a cell's text is made only when the view asks
// for it, so a million cases open and scroll as fast as a hundred. Missing cells are blank.
class DataSetModel final : public QAbstractTableModel {
public:
    explicit DataSetModel(const engine::DataSet& data, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const engine::DataSet& data_;
};

// Shows the model in the grid as the data window does, with fixed row heights so that the view
// never measures a million rows.
void setUpDataGrid(QTableView& grid, DataSetModel& model);

class DataWindow final : public QMainWindow {
public:
    DataWindow(engine::DataDocument& document, HostWindows& windows);
    ~DataWindow() override;

    // nullptr once the document has closed.
    engine::DataDocument* document() const { return document_; }
    QTableView& grid() const { return *grid_; }
    void retitle();
    // Drops every reference to the document, which is about to close.
    void detach();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    engine::DataDocument* document_;
    HostWindows& windows_;
    QTableView* grid_;
    DataSetModel* model_;
};

}  // namespace host::gui
