// What the host's windows ask a person: the system's file dialogs, the close question and the
// message boxes. A seam of its own, so that the windows' tests answer instead of a person.
#pragma once

#include "host/presentation/menus.h"
#include "host/presentation/titles.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace host::win32gui {

enum class SaveAnswer { Save, Discard, Cancel };
enum class FileKind { Output, Data };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual SaveAnswer askToSave(HWND owner, const presentation::CloseQuestion& question) = 0;
    // UTF-8 paths; empty (none) when the person cancels.
    virtual std::string chooseFileToSave(HWND owner, const std::string& suggested) = 0;
    virtual std::vector<std::string> chooseFilesToOpen(HWND owner, FileKind kind, const std::string& startFolder) = 0;
    virtual void showError(HWND owner, const std::string& message) = 0;
    virtual void showAbout(HWND owner, const presentation::AboutBox& about) = 0;
};

// GetOpenFileNameW, GetSaveFileNameW, TaskDialogIndirect (common controls 6), MessageBoxW.
std::unique_ptr<Dialogs> systemDialogs();

}  // namespace host::win32gui
