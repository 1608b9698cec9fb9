/*
 * Shows one output document as a list of its items beside a drawing of them, and keeps the two and
 * the document's selection in step. Changes in the document arrive as flags through refresh; a
 * person's clicks in the outline travel the other way, into the items' selected state. A flag
 * keeps the first path from setting off the second. Closing goes through HostWindows, which
 * detaches the window before the document goes, so the methods check for a null document.
 */
#include "host/gui/output_window.h"

#include "host/gui/output_view.h"
#include "host/gui/texts.h"
#include "host/gui/host_windows.h"
#include "host/presentation/changes.h"
#include "host/presentation/titles.h"

#include <QCloseEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QSplitter>

namespace host::gui {
namespace {

constexpr int outlineWidth = 200;
constexpr int itemsWidth = 700;

}  // namespace

OutputWindow::OutputWindow(engine::OutputDocument& document, int number, HostWindows& windows)
    : document_(&document), number_(number), windows_(windows), model_(new OutlineModel(this)) {
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    outline_ = new QListView(splitter);
    outline_->setModel(model_);
    outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline_->setUniformItemSizes(true);
    outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_ = new OutputView(splitter);
    splitter->addWidget(outline_);
    splitter->addWidget(view_);
    // The outline's stretch factor stays 0, so width gained by the window goes to the items.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({outlineWidth, itemsWidth});
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    model_->setDocument(document_);
    view_->setDocument(document_);
    // setModel gives the list its selection model, so this connection has to come after it.
    QObject::connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { selectionChangedByPerson(); });
    windows_.dress(*this, this);
    showSelectionFromDocument();
    refresh(presentation::Title);
}

OutputWindow::~OutputWindow() = default;

QString OutputWindow::documentName() const {
    if (document_ == nullptr) return {};
    return qtText(presentation::outputDocumentName(*document_, number_));
}

void OutputWindow::refresh(unsigned changes) {
    if (document_ == nullptr) return;
    // Items come first: showing the selection walks the model's rows, which must already include
    // the new items.
    if (changes & presentation::Items) {
        model_->itemsAdded();
        view_->itemsAdded();
    }
    if (changes & presentation::Selection) showSelectionFromDocument();
    if (changes & presentation::Drawing) view_->viewport()->update();
    if (changes & presentation::Title)
        setWindowTitle(qtText(presentation::outputWindowTitle(presentation::outputDocumentName(*document_, number_),
                                                               document_->unsaved, windows_.isDesignated(*document_))));
}

void OutputWindow::showSelectionFromDocument() {
    QItemSelection selection;
    int first = -1;
    for (int index = 0; index < model_->rowCount(); ++index) {
        if (!document_->item(index).isSelected()) continue;
        // Neighbouring selected items become one range: with 1, 2, 3 and 5 selected, the ranges
        // are 1 to 3 and 5 to 5, and first stays 1.
        int last = index;
        while (last + 1 < model_->rowCount() && document_->item(last + 1).isSelected()) ++last;
        selection.select(model_->index(index), model_->index(last));
        if (first < 0) first = index;
        index = last;
    }
    // select() emits selectionChanged before it returns; the flag stops the handler from writing a
    // half-told state back to the document.
    showingDocumentSelection_ = true;
    outline_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    showingDocumentSelection_ = false;
    // The item that the automation selected comes into view, in the outline and among the items.
    if (first >= 0) {
        outline_->scrollTo(model_->index(first));
        view_->scrollToItem(first);
    }
    view_->viewport()->update();
}

void OutputWindow::selectionChangedByPerson() {
    if (showingDocumentSelection_ || document_ == nullptr) return;
    const QItemSelectionModel& selection = *outline_->selectionModel();
    for (int index = 0; index < model_->rowCount(); ++index)
        document_->item(index).setSelected(selection.isRowSelected(index, {}));
    const QModelIndex current = selection.currentIndex();
    // Ctrl-clicking a selected item deselects it but leaves it current; the view then stays where
    // it is.
    if (current.isValid() && selection.isSelected(current)) view_->scrollToItem(current.row());
    view_->viewport()->update();
}

void OutputWindow::detach() {
    view_->setDocument(nullptr);
    model_->setDocument(nullptr);
    document_ = nullptr;
}

void OutputWindow::closeEvent(QCloseEvent* event) {
    // A refusal, such as a cancelled save, keeps the window open. After detach, a further close is
    // accepted without asking again.
    if (document_ == nullptr || windows_.closeByPerson(*this))
        event->accept();
    else
        event->ignore();
}

}  // namespace host::gui
