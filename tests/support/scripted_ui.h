// Scripted backend of the platform ui, for tests. Implements windows with labels, command buttons,
// text boxes and file dialogs, the screen's pointer and twips-per-pixel ratios, message boxes and
// ending the program. Clicks are driven by name; message-box answers and file-dialog outcomes are
// queued; every pointer shape, focus, z-order move, message box, dialog showing and the end of the
// program is recorded, in order, in events(), and every caption of a label in captions(). Given a
// shared timeline, it writes both records into it as well, interleaved with the other backends'.
// Lacks: painting, keyboard input and access keys (the Qt backend's tests cover those).
#pragma once

#include "platform/ui.h"
#include "support/lines.h"
#include "support/text_printing.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace support {

using runtime::Text;

class ScriptedUi;

class ScriptedWindow : public platform::Window {
public:
    ScriptedWindow(ScriptedUi& ui, const platform::WindowDesign& design);
    ~ScriptedWindow() override;

    platform::CommandButton& commandButton(const char* name) override;
    platform::Label& label(const char* name) override;
    platform::TextBox& textBox(const char* name) override;
    platform::FileDialog& fileDialog(const char* name) override;
    void onClick(const char* name, std::function<void()> handler) override;
    void show() override;
    void setFocus() override;
    void bringToFront() override;
    void unload() override;
    float left() const override { return left_; }
    float top() const override { return top_; }
    float width() const override { return width_; }
    float height() const override { return height_; }

    // As if the user moved the window; twips.
    void moveTo(float left, float top, float width, float height);

    // Clicks a command button as the user would: a disabled button, or a window of a program that
    // has ended, ignores it. Gives false when the click was ignored or ended the program.
    bool click(const char* name);

    const platform::WindowDesign& design() const { return design_; }
    bool shown() const { return shown_; }
    bool unloaded() const { return unloaded_; }

private:
    struct Control;
    Control& control(const char* name, platform::ControlKind kind);

    ScriptedUi& ui_;
    const platform::WindowDesign& design_;
    std::map<std::string, std::unique_ptr<Control>> controls_;
    std::map<std::string, std::function<void()>> clickHandlers_;
    float left_, top_, width_, height_;
    bool shown_ = false;
    bool unloaded_ = false;
};

class ScriptedUi : public platform::Ui {
public:
    // `timeline`, when given, receives every line of events() and captions() too, and must outlive
    // the ui.
    explicit ScriptedUi(Text programTitle = u"applet", Lines* timeline = nullptr);
    ~ScriptedUi() override;

    std::unique_ptr<platform::Window> createWindow(const platform::WindowDesign& design) override;
    void setMousePointer(std::int16_t shape) override;
    std::int16_t mousePointer() const override { return pointer_; }
    float twipsPerPixelX() const override { return twipsPerPixelX_; }
    float twipsPerPixelY() const override { return twipsPerPixelY_; }
    std::int32_t messageBox(const platform::MessageBoxRequest& request) override;
    Text programTitle() const override { return programTitle_; }
    void quit() override;

    // ---- Script ----
    void setTwipsPerPixel(float x, float y) {
        twipsPerPixelX_ = x;
        twipsPerPixelY_ = y;
    }
    // The next message box gets this answer; a box with no queued answer fails the test and answers
    // Cancel (OK for a box with one button).
    void answerMessageBox(std::int32_t answer);
    // The next message box is answered by this function, which may inspect the program's state.
    void answerMessageBox(std::function<std::int32_t(const platform::MessageBoxRequest&)> answer);
    // The next file dialog showing chooses this file, or is cancelled.
    void chooseFile(const Text& path);
    void cancelFileDialog();

    // The window that the program created (the last one).
    ScriptedWindow& window();

    // ---- Records ----
    // One line per event, in order: "pointer 11", "focus frmCorrtabl", "front frmCorrtabl",
    // "messagebox <title>", "filedialog <title>", "show frmCorrtabl", "unload frmCorrtabl", "quit".
    const Lines& events() const { return events_; }
    const std::vector<std::int16_t>& pointerShapes() const { return pointerShapes_; }
    const std::vector<platform::MessageBoxRequest>& messageBoxes() const { return messageBoxes_; }
    // The last message box; when none was shown, a failure and an empty request.
    const platform::MessageBoxRequest& lastMessageBox(
        std::source_location caller = std::source_location::current()) const {
        return lastOf(messageBoxes_, "a message box", caller);
    }
    // Every caption that a label was given, in order: "lblStatus: Creating Output Document".
    const Lines& captions() const { return captions_; }
    // What the file dialogs did, in order: "cancelled", "cancelled: raised the cancel error",
    // "chose <path>", and "name read: <name>" for each read of the chosen name.
    const Lines& fileDialogLog() const { return fileDialogLog_; }
    bool ended() const { return ended_; }

    // For the scripted controls.
    void record(std::string event);
    void recordCaption(const std::string& label, const Text& caption);
    std::optional<Text> nextFileChoice(const Text& title);  // nullopt: cancelled
    void windowGone(ScriptedWindow* window);
    void recordFileDialog(std::string line) { fileDialogLog_.push_back(std::move(line)); }

private:
    Text programTitle_;
    Lines* timeline_;
    float twipsPerPixelX_ = 15.0f;
    float twipsPerPixelY_ = 15.0f;
    std::int16_t pointer_ = platform::pointer::Default;
    std::deque<std::function<std::int32_t(const platform::MessageBoxRequest&)>> answers_;
    std::deque<std::optional<Text>> fileChoices_;
    Lines events_;
    Lines captions_;
    Lines fileDialogLog_;
    std::vector<std::int16_t> pointerShapes_;
    std::vector<platform::MessageBoxRequest> messageBoxes_;
    std::vector<ScriptedWindow*> windows_;
    bool ended_ = false;
};

}  // namespace support
