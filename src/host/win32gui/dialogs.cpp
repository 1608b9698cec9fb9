/*
 * Puts the host's questions, file choices and messages to a person through the system's own modal
 * dialogs. Texts and paths come in as UTF-8, are converted to UTF-16 for the call, and chosen
 * paths go back as UTF-8. The dialog structures hold bare pointers into local strings, so those
 * strings must live until the call returns. Nothing is kept between calls, and a dialog that is
 * cancelled or fails gives Cancel, an empty path or an empty list.
 */
#include "host/win32gui/dialogs.h"

#include "host/presentation/file_choices.h"
#include "host/win32gui/handles.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cwchar>

namespace host::win32gui {
namespace {

constexpr wchar_t errorTitle[] = L"Kestrum";
// These must differ from each other and from the system's own button numbers, since IDCANCEL comes
// back through the same variable.
constexpr int saveButton = 100;
constexpr int discardButton = 101;

// "Output documents (*.kno)\0*.kno\0" with ";" between several patterns, as the dialogs take them.
std::wstring filterOf(const presentation::FileDialogTexts& texts) {
    std::wstring filter;
    for (const presentation::FileFilter& each : texts.filters) {
        std::wstring patterns = wide(each.patterns);
        // Patterns come separated by spaces: "*.a *.b" becomes "*.a;*.b".
        for (wchar_t& c : patterns)
            if (c == L' ') c = L';';
        filter += wide(each.description) + L" (" + patterns + L")";
        // Added as a character, because appending a literal would stop at its null and add
        // nothing.
        filter.push_back(L'\0');
        filter += patterns;
        filter.push_back(L'\0');
    }
    // An empty string ends the list: this null follows the one that closed the last pattern.
    filter.push_back(L'\0');
    return filter;
}

std::wstring withBackslashes(std::string_view path) {
    std::wstring result = wide(path);
    for (wchar_t& c : result)
        if (c == L'/') c = L'\\';
    return result;
}

class SystemDialogs final : public Dialogs {
public:
    SaveAnswer askToSave(HWND owner, const presentation::CloseQuestion& question) override {
        const std::wstring title = wide(question.title), main = wide(question.question),
                           content = wide(question.consequence), save = wide(question.save),
                           discard = wide(question.discard);
        const TASKDIALOG_BUTTON buttons[] = {{saveButton, save.c_str()}, {discardButton, discard.c_str()}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = owner;
        // Cancellation lets Esc and the title bar's close button answer as Cancel does.
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.pszMainIcon = TD_WARNING_ICON;
        config.pszMainInstruction = main.c_str();
        config.pszContent = content.c_str();
        config.cButtons = 2;
        config.pButtons = buttons;
        config.nDefaultButton = saveButton;
        // Starts as Cancel, so that only a button really pressed can save or discard.
        int pressed = IDCANCEL;
        if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
            // Without common controls 6 there is no task dialog: the message box's three buttons.
            const std::wstring text = main + L"\n\n" + content;
            const int answer = MessageBoxW(owner, text.c_str(), title.c_str(), MB_YESNOCANCEL | MB_ICONWARNING);
            // Yes stands for Save and No for Discard; whatever else comes back, a failure's 0
            // included, counts as Cancel, so no work is discarded without an answer.
            return answer == IDYES ? SaveAnswer::Save : answer == IDNO ? SaveAnswer::Discard : SaveAnswer::Cancel;
        }
        if (pressed == saveButton) return SaveAnswer::Save;
        return pressed == discardButton ? SaveAnswer::Discard : SaveAnswer::Cancel;
    }

    std::string chooseFileToSave(HWND owner, const std::string& suggested) override {
        const presentation::FileDialogTexts& texts = presentation::saveOutputDialog();
        const std::wstring filter = filterOf(texts), title = wide(texts.title);
        std::wstring file = withBackslashes(suggested);
        // The buffer is both input and output: the suggestion stands at its start, the added nulls
        // end it, and the rest is room for the path chosen.
        file.resize(32768, L'\0');
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = filter.c_str();
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrTitle = title.c_str();
        // Added to a name typed without an extension: "report" becomes "report.kno".
        dialog.lpstrDefExt = L"kno";
        dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
        if (!GetSaveFileNameW(&dialog)) return {};
        // c_str() makes the text end at its first null; passing the string itself would convert
        // all 32768 characters, padding included.
        return utf8(file.c_str());
    }

    std::vector<std::string> chooseFilesToOpen(HWND owner, FileKind kind, const std::string& startFolder) override {
        const presentation::FileDialogTexts& texts =
            kind == FileKind::Output ? presentation::openOutputDialog() : presentation::openDataDialog();
        const std::wstring filter = filterOf(texts), title = wide(texts.title), folder = withBackslashes(startFolder);
        std::wstring file(32768, L'\0');
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = filter.c_str();
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrTitle = title.c_str();
        // With no start folder the system picks one.
        dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT;
        if (!GetOpenFileNameW(&dialog)) return {};
        // One file: its full path. Several: the folder, then each name, each ending in a null.
        const std::wstring first = file.c_str();
        std::vector<std::string> chosen;
        // For "C:\data", "a.kno", "b.kno", first is the folder and the loop gives "C:\data\a.kno"
        // and "C:\data\b.kno", ending at the empty name. For a single file the character after its
        // null is already null, so the loop adds nothing.
        for (const wchar_t* name = file.c_str() + first.size() + 1; *name != L'\0'; name += wcslen(name) + 1)
            chosen.push_back(utf8(first + L"\\" + name));
        // No names followed, so first is the whole path of the one file.
        if (chosen.empty()) chosen.push_back(utf8(first));
        return chosen;
    }

    void showError(HWND owner, const std::string& message) override {
        // The converted text is a temporary, which lives until the box has been closed.
        MessageBoxW(owner, wide(message).c_str(), errorTitle, MB_OK | MB_ICONERROR);
    }

    void showAbout(HWND owner, const presentation::AboutBox& about) override {
        MessageBoxW(owner, wide(about.text).c_str(), wide(about.title).c_str(), MB_OK | MB_ICONINFORMATION);
    }
};

}  // namespace

std::unique_ptr<Dialogs> systemDialogs() { return std::make_unique<SystemDialogs>(); }

}  // namespace host::win32gui
