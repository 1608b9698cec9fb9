// What every ui backend (platform/qt, platform/win32) decides alike, without a toolkit: each
// backend keeps only its toolkit's calls. Tested once, in tests/platform_ui.
#pragma once

#include "platform/ui.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// The platform's unit of place and size: 1440 twips make an inch.
inline constexpr float twipsPerInch = 1440.0f;
inline float twipsPerPixel(float dotsPerInch) { return twipsPerInch / dotsPerInch; }

// The indexes of a design's controls in the order of their tab indexes, equal ones in the design's
// order: both toolkits take the focus order from the order in which controls are made.
std::vector<std::size_t> tabOrder(std::span<const ControlDesign> controls);

struct ScrollBarsShown {
    bool horizontal = false;
    bool vertical = false;
};
ScrollBarsShown scrollBarsOf(ScrollBars bars);

// ---- Windows -------------------------------------------------------------------------------

// A window's control by the name its design gives it; a name that the design lacks, or of another
// kind, is a programming error.
template <class Controls>
auto& controlNamed(Controls& controls, const std::string& window, const char* name, const char* kind) {
    const auto found = controls.find(name);
    if (found == controls.end()) throw std::logic_error(window + " has no " + kind + " named " + name);
    return *found->second;
}

using ClickHandlers = std::map<std::string, std::function<void()>>;

// Gives a button's click to its Click handler through dispatchEvent(), on a copy of the handler,
// since the handler may give its button a new one while it runs; a button without a handler does
// nothing.
void dispatchClick(Ui& ui, const ClickHandlers& handlers, const std::string& name);

// A window's controls by name and its click handlers, the part of Window that is alike in every
// backend; the backend makes the controls, with its own classes for them.
template <class Button, class LabelControl, class Box, class Dialog>
class WindowOfControls : public Window {
public:
    explicit WindowOfControls(std::string name) : name_(std::move(name)) {}

    CommandButton& commandButton(const char* name) override {
        return controlNamed(buttons_, name_, name, "command button");
    }
    Label& label(const char* name) override { return controlNamed(labels_, name_, name, "label"); }
    TextBox& textBox(const char* name) override { return controlNamed(textBoxes_, name_, name, "text box"); }
    FileDialog& fileDialog(const char* name) override { return controlNamed(fileDialogs_, name_, name, "file dialog"); }

    void onClick(const char* name, std::function<void()> handler) override {
        controlNamed(buttons_, name_, name, "command button");
        handlers_[name] = std::move(handler);
    }

protected:
    // A click of the named button, unless the program has ended.
    void click(Ui& ui, bool programEnded, const std::string& name) {
        if (!programEnded) dispatchClick(ui, handlers_, name);
    }

    std::string name_;
    std::map<std::string, std::unique_ptr<Button>> buttons_;
    std::map<std::string, std::unique_ptr<LabelControl>> labels_;
    std::map<std::string, std::unique_ptr<Box>> textBoxes_;
    std::map<std::string, std::unique_ptr<Dialog>> fileDialogs_;
    ClickHandlers handlers_;
};

// ---- The file dialog --------------------------------------------------------------------------

// One filter of "description|pattern|description|pattern...".
struct FileFilter {
    Text description;
    Text patterns;  // as given: "*.kno" or "*.kno;*.txt"

    bool operator==(const FileFilter&) const = default;
};

// The pairs in order; a description without its pattern is left out.
std::vector<FileFilter> parseFileFilter(const Text& filter);

// The filter a dialog of `count` filters shows first, counted from 1: the index where it is in
// range, else the first, as the platform does.
std::size_t shownFilterIndex(std::int32_t index, std::size_t count);

// The file dialog's properties, kept alike by every backend; the backend shows the dialog.
class FileDialogState : public FileDialog {
public:
    explicit FileDialogState(Text title) : title_(std::move(title)) {}

    Text dialogTitle() const override { return title_; }
    void setFilter(const Text& filter) override { filter_ = filter; }
    Text filter() const override { return filter_; }
    void setFilterIndex(std::int32_t index) override { filterIndex_ = index; }
    std::int32_t filterIndex() const override { return filterIndex_; }
    void setCancelError(bool raises) override { cancelError_ = raises; }
    bool cancelError() const override { return cancelError_; }
    Text fileName() const override { return fileName_; }
    void setFileName(const Text& name) override { fileName_ = name; }

protected:
    // The dialog closed: with the full path of the chosen file and the filter then shown (counted
    // from 1; 0 when the toolkit does not say), or cancelled (nothing), which raises
    // DialogCancelled when the flag is set and otherwise keeps the name as it was.
    void closed(const std::optional<Text>& chosen, std::int32_t filterShown);

private:
    Text title_;
    Text filter_;
    std::int32_t filterIndex_ = 0;
    bool cancelError_ = false;
    Text fileName_;
};

// ---- Message boxes --------------------------------------------------------------------------

// The answer of Esc and the close button: Cancel where the box offers it, OK where OK is the only
// button, otherwise none (the box cannot be closed without a button).
std::optional<std::int32_t> escapeAnswer(std::int32_t style);

// The toolkit's answer as the platform gives it: a box with OK alone (style 0) answers OK however it
// is closed, as the system documents it (Wine's box answers Cancel for Esc and the close button).
std::int32_t platformAnswer(std::int32_t style, std::int32_t answer);

}  // namespace platform
