// The output window: the outline of a document's items beside the items themselves.
#pragma once

#include "host/engine/output.h"

#include <QMainWindow>

class QListView;

namespace host::gui {

class HostWindows;
class OutlineModel;
class OutputView;

class OutputWindow final : public QMainWindow {
public:
    // What a refresh brings up to date; several at once as flags.
    enum Change : unsigned {
        Title = 1,
        Items = 2,      // items added at the end
        Selection = 4,  // the automation's Selected, shown in the outline
        Drawing = 8,    // hidden cells, activation: the items as drawn
    };

    // `number` names a new document ("Output<number>") until it is saved to a file.
    OutputWindow(engine::OutputDocument& document, int number, HostWindows& windows);
    ~OutputWindow() override;

    // nullptr once the document has closed.
    engine::OutputDocument* document() const { return document_; }
    OutputView& view() const { return *view_; }
    QListView& outline() const { return *outline_; }
    // The name in the title: the file's, or "Output<n>" for a document never saved.
    QString documentName() const;

    void refresh(unsigned changes);
    // Drops every reference to the document, which is about to close.
    void detach();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showSelectionFromDocument();
    void selectionChangedByPerson();

    engine::OutputDocument* document_;
    int number_;
    HostWindows& windows_;
    OutlineModel* model_;
    QListView* outline_;
    OutputView* view_;
    bool showingDocumentSelection_ = false;
};

}  // namespace host::gui
