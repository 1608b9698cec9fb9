// The questions and messages of the document windows, behind one seam so that tests answer them
// from a script. desktopDialogs() asks with QMessageBox and QFileDialog.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace host::gui {

enum class SaveAnswer { Save, Discard, Cancel };
enum class FileKind { Output, Data };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Whether to save the unsaved output of the document before it closes.
    virtual SaveAnswer askToSave(QWidget* parent, const QString& documentName) = 0;
    // The file to save to; empty when the person cancels. The dialog starts in the suggested
    // path's folder.
    virtual QString chooseFileToSave(QWidget* parent, const QString& suggestedPath) = 0;
    // The files to open, starting in `startFolder`; empty when the person cancels.
    virtual QStringList chooseFilesToOpen(QWidget* parent, FileKind kind, const QString& startFolder) = 0;
    virtual void showError(QWidget* parent, const QString& message) = 0;
    virtual void showAbout(QWidget* parent, const QString& title, const QString& text) = 0;
};

std::unique_ptr<Dialogs> desktopDialogs();

}  // namespace host::gui
