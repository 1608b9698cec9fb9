// The output window: the outline of a document's items beside the items themselves.
#pragma once

#include "host/engine/documents/output.h"

#include <QMainWindow>

class QListView;

namespace host::gui {

class HostWindows;
class OutlineModel;
class OutputView;

class OutputWindow final : public QMainWindow {
public:
    // `number` names a new document ("Output<number>") until it is saved to a file.
    OutputWindow(engine::OutputDocument& document, int number, HostWindows& windows);
    ~OutputWindow() override;

    // nullptr once the document has closed.
    engine::OutputDocument* document() const { return document_; }
    OutputView& view() const { return *view_; }
    QListView& outline() const { return *outline_; }
    // The name in the title: the file's, or "Output<n>" for a document never saved.
    QString documentName() const;

    // Brings up to date what the presentation::Refresh flags name (all but Placement, which
    // HostWindows applies).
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
