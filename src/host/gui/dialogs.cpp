/*
 * Asks the person with Qt's own message boxes and file dialogs, each shown until it is answered.
 * The texts of the save question and of the file dialogs come from the presentation layer as plain
 * strings and are turned into Qt strings here. Nothing is remembered between calls, so an answer
 * rests on the arguments and on what the person picks.
 */
#include "host/gui/dialogs.h"

#include "host/gui/texts.h"
#include "host/presentation/file_choices.h"
#include "host/presentation/titles.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace host::gui {
namespace {

// "Description (patterns);;..." as QFileDialog takes its filters.
QString qtFilters(const presentation::FileDialogTexts& dialog) {
    QStringList filters;
    // The two-argument arg() fills both places in one pass, so a percent sign with a digit inside
    // a description is not taken for a place to fill.
    for (const presentation::FileFilter& filter : dialog.filters)
        filters.push_back(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(filter.description),
                                                       QString::fromUtf8(filter.patterns)));
    return filters.join(QStringLiteral(";;"));
}

QStringList chooseFiles(QWidget* parent, const presentation::FileDialogTexts& dialog, const QString& startFolder) {
    return QFileDialog::getOpenFileNames(parent, QString::fromUtf8(dialog.title), startFolder, qtFilters(dialog));
}

class DesktopDialogs final : public Dialogs {
public:
    SaveAnswer askToSave(QWidget* parent, const QString& documentName) override {
        const presentation::CloseQuestion question = presentation::closeQuestion(documentName.toStdString());
        QMessageBox box(QMessageBox::Warning, qtText(question.title), qtText(question.question),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        box.setInformativeText(qtText(question.consequence));
        // The question's own button texts: the style's may lack an access key.
        box.button(QMessageBox::Save)->setText(qtText(question.save));
        box.button(QMessageBox::Discard)->setText(qtText(question.discard));
        box.button(QMessageBox::Cancel)->setText(qtText(question.cancel));
        box.setDefaultButton(QMessageBox::Save);
        // Escape and the box's close button count as Cancel, since Qt takes the Cancel button for
        // the escape button; default covers them.
        switch (box.exec()) {
            case QMessageBox::Save: return SaveAnswer::Save;
            case QMessageBox::Discard: return SaveAnswer::Discard;
            default: return SaveAnswer::Cancel;
        }
    }

    QString chooseFileToSave(QWidget* parent, const QString& suggestedPath) override {
        const presentation::FileDialogTexts& dialog = presentation::saveOutputDialog();
        const QString path =
            QFileDialog::getSaveFileName(parent, QString::fromUtf8(dialog.title), suggestedPath, qtFilters(dialog));
        // An empty path is how a cancelled dialog is reported, so it goes back untouched: with an
        // extension added it would look like a chosen file.
        return path.isEmpty() ? path : qtText(presentation::withOutputExtension(path.toStdString()));
    }

    QStringList chooseFilesToOpen(QWidget* parent, FileKind kind, const QString& startFolder) override {
        return chooseFiles(parent, kind == FileKind::Output ? presentation::openOutputDialog()
                                                             : presentation::openDataDialog(),
                           startFolder);
    }

    void showError(QWidget* parent, const QString& message) override {
        QMessageBox::warning(parent, QStringLiteral("Kestrum"), message);
    }

    void showAbout(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::about(parent, title, text);
    }
};

}  // namespace

// The caller owns the result and must keep it alive for as long as HostWindows, which holds only a
// reference.
std::unique_ptr<Dialogs> desktopDialogs() { return std::make_unique<DesktopDialogs>(); }

}  // namespace host::gui
