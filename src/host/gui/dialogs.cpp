#include "host/gui/dialogs.h"

#include "host/gui/texts.h"
#include "host/presentation/titles.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace host::gui {
namespace {

constexpr char outputFilter[] = "Output documents (*.kno);;All files (*)";
constexpr char dataFilter[] = "Data files (*.sav *.csv);;All files (*)";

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
        switch (box.exec()) {
            case QMessageBox::Save: return SaveAnswer::Save;
            case QMessageBox::Discard: return SaveAnswer::Discard;
            default: return SaveAnswer::Cancel;
        }
    }

    QString chooseFileToSave(QWidget* parent, const QString& suggestedPath) override {
        QString path =
            QFileDialog::getSaveFileName(parent, QStringLiteral("Save Output As"), suggestedPath,
                                         QString::fromLatin1(outputFilter));
        // A name typed without an extension gets the one the host opens by.
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".kno");
        return path;
    }

    QStringList chooseFilesToOpen(QWidget* parent, FileKind kind, const QString& startFolder) override {
        return kind == FileKind::Output
                   ? QFileDialog::getOpenFileNames(parent, QStringLiteral("Open Output"), startFolder,
                                                   QString::fromLatin1(outputFilter))
                   : QFileDialog::getOpenFileNames(parent, QStringLiteral("Open Data File"), startFolder,
                                                   QString::fromLatin1(dataFilter));
    }

    void showError(QWidget* parent, const QString& message) override {
        QMessageBox::warning(parent, QStringLiteral("Kestrum"), message);
    }

    void showAbout(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::about(parent, title, text);
    }
};

}  // namespace

std::unique_ptr<Dialogs> desktopDialogs() { return std::make_unique<DesktopDialogs>(); }

}  // namespace host::gui
