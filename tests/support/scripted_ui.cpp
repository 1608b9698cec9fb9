/*
 * Plays the part of the screen and the user: the program under test creates windows and uses their
 * controls, while the test queues answers and clicks buttons by name. A click runs the stored
 * handler through platform::dispatchEvent, and message boxes or file dialogs shown meanwhile take
 * the front entry of their own queue. Windows and controls report back through a reference to the
 * ScriptedUi, so it must outlive them. Running out of entries fails the test but still yields an
 * outcome, so the program can carry on; entries left over fail it when the ui is destroyed.
 */
#include "support/scripted_ui.h"

#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace support {

using platform::ControlKind;

// One type implements all four control interfaces, so a window needs a single map of controls.
// ScriptedWindow::control checks the kind before an interface is handed out.
struct ScriptedWindow::Control final : platform::CommandButton,
                                       platform::Label,
                                       platform::TextBox,
                                       platform::FileDialog {
    Control(ScriptedUi& ui, const platform::ControlDesign& design)
        : ui(ui), name(design.name), kind(design.kind), content(runtime::fromUtf8(design.caption)),
          isEnabled(design.enabled) {}

    // Command button and label
    Text caption() const override { return content; }
    void setEnabled(bool value) override { isEnabled = value; }
    bool enabled() const override { return isEnabled; }
    void setCaption(const Text& value) override {
        content = value;
        ui.recordCaption(name, value);
    }
    // Text box
    void setText(const Text& value) override { content = value; }
    Text text() const override { return content; }
    // File dialog
    Text dialogTitle() const override { return content; }
    void setFilter(const Text& value) override { filterText = value; }
    Text filter() const override { return filterText; }
    void setFilterIndex(std::int32_t value) override { index = value; }
    std::int32_t filterIndex() const override { return index; }
    void setCancelError(bool value) override { raisesOnCancel = value; }
    bool cancelError() const override { return raisesOnCancel; }
    // A cancelled showing leaves the previously chosen name in place. The outcome is logged before
    // the error is raised, because raising leaves the method.
    void showOpen() override {
        const auto choice = ui.nextFileChoice(content);
        if (choice) {
            chosen = *choice;
            ui.recordFileDialog("chose " + runtime::toUtf8(chosen));
            return;
        }
        ui.recordFileDialog(raisesOnCancel ? "cancelled: raised the cancel error" : "cancelled");
        if (raisesOnCancel) runtime::raise(runtime::ErrorCode::DialogCancelled);
    }
    Text fileName() const override {
        ui.recordFileDialog("name read: " + runtime::toUtf8(chosen));
        return chosen;
    }
    void setFileName(const Text& value) override { chosen = value; }

    ScriptedUi& ui;
    std::string name;
    ControlKind kind;
    Text content;  // caption, text or dialog title
    bool isEnabled;
    Text filterText;
    std::int32_t index = 0;
    bool raisesOnCancel = false;
    Text chosen;
};

// The design is kept by reference, so it must live as long as the window.
ScriptedWindow::ScriptedWindow(ScriptedUi& ui, const platform::WindowDesign& design)
    : ui_(ui), design_(design), left_(static_cast<float>(design.left)), top_(static_cast<float>(design.top)),
      width_(static_cast<float>(design.width)), height_(static_cast<float>(design.height)) {
    // Should two controls share a name, emplace keeps the first and drops the later one.
    for (const auto& control : design.controls) controls_.emplace(control.name, std::make_unique<Control>(ui, control));
}

// Takes the window off the ui's list, which holds plain pointers; otherwise ScriptedUi::window()
// could return a destroyed window.
ScriptedWindow::~ScriptedWindow() { ui_.windowGone(this); }

ScriptedWindow::Control& ScriptedWindow::control(const char* name, ControlKind kind) {
    // A wrong name and a right name of the wrong kind both throw, so a mistake in a test or form
    // shows up at once.
    const auto found = controls_.find(name);
    if (found == controls_.end() || found->second->kind != kind)
        throw std::logic_error(std::string("the window design has no such control: ") + name);
    return *found->second;
}

platform::CommandButton& ScriptedWindow::commandButton(const char* name) {
    return control(name, ControlKind::CommandButton);
}
platform::Label& ScriptedWindow::label(const char* name) { return control(name, ControlKind::Label); }
platform::TextBox& ScriptedWindow::textBox(const char* name) { return control(name, ControlKind::TextBox); }
platform::FileDialog& ScriptedWindow::fileDialog(const char* name) { return control(name, ControlKind::FileDialog); }

void ScriptedWindow::onClick(const char* name, std::function<void()> handler) {
    // Called for its check alone: an unknown button throws before a handler is stored under its
    // name.
    control(name, ControlKind::CommandButton);
    clickHandlers_[name] = std::move(handler);
}

void ScriptedWindow::show() {
    shown_ = true;
    ui_.record(std::string("show ") + design_.name);
}

void ScriptedWindow::setFocus() { ui_.record(std::string("focus ") + design_.name); }
void ScriptedWindow::bringToFront() { ui_.record(std::string("front ") + design_.name); }

void ScriptedWindow::unload() {
    // Unloading sets a flag and destroys nothing, so a test can still inspect the window; later
    // clicks are ignored.
    unloaded_ = true;
    ui_.record(std::string("unload ") + design_.name);
}

void ScriptedWindow::moveTo(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

bool ScriptedWindow::click(const char* name) {
    // The lookup comes first, so a misspelt name throws even when the click would have been
    // ignored.
    Control& button = control(name, ControlKind::CommandButton);
    if (ui_.ended() || unloaded_ || !button.isEnabled) return false;
    const auto handler = clickHandlers_.find(name);
    // An enabled button without a handler counts as clicked, as nothing ended the program.
    if (handler == clickHandlers_.end()) return true;
    return platform::dispatchEvent(ui_, handler->second);
}

ScriptedUi::ScriptedUi(Text programTitle, Lines* timeline)
    : programTitle_(std::move(programTitle)), timeline_(timeline) {}

ScriptedUi::~ScriptedUi() {
    // A leftover entry means the program showed fewer boxes or dialogs than the test planned.
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " queued message-box answers were never used";
    EXPECT_TRUE(fileChoices_.empty()) << fileChoices_.size() << " queued file-dialog outcomes were never used";
}

std::unique_ptr<platform::Window> ScriptedUi::createWindow(const platform::WindowDesign& design) {
    auto window = std::make_unique<ScriptedWindow>(*this, design);
    // The caller owns the window; the list only observes it until windowGone removes the entry.
    windows_.push_back(window.get());
    return window;
}

void ScriptedUi::setMousePointer(std::int16_t shape) {
    pointer_ = shape;
    pointerShapes_.push_back(shape);
    record("pointer " + std::to_string(shape));
}

std::int32_t ScriptedUi::messageBox(const platform::MessageBoxRequest& request) {
    messageBoxes_.push_back(request);
    record("messagebox " + runtime::toUtf8(request.title));
    // The low three bits of the style select the buttons. Any set other than OkOnly is treated as
    // having a Cancel button for the fallback answer.
    const bool offersCancel = (request.style & 7) != platform::msgbox::OkOnly;
    if (answers_.empty()) {
        ADD_FAILURE() << "a message box was shown with no answer queued: " << runtime::toUtf8(request.prompt);
        return offersCancel ? platform::msgbox::Cancel : platform::msgbox::Ok;
    }
    auto answer = std::move(answers_.front());
    // Removed before it is called, so an answer function that leads to another message box does
    // not meet itself at the front of the queue.
    answers_.pop_front();
    return answer(request);
}

void ScriptedUi::quit() {
    ended_ = true;
    record("quit");
}

void ScriptedUi::answerMessageBox(std::int32_t answer) {
    // A fixed answer is wrapped as a function so that both kinds share one queue and keep their
    // order.
    answers_.emplace_back([answer](const platform::MessageBoxRequest&) { return answer; });
}

void ScriptedUi::answerMessageBox(std::function<std::int32_t(const platform::MessageBoxRequest&)> answer) {
    answers_.push_back(std::move(answer));
}

void ScriptedUi::chooseFile(const Text& path) { fileChoices_.emplace_back(path); }
void ScriptedUi::cancelFileDialog() { fileChoices_.emplace_back(std::nullopt); }

std::optional<Text> ScriptedUi::nextFileChoice(const Text& title) {
    record("filedialog " + runtime::toUtf8(title));
    if (fileChoices_.empty()) {
        // With nothing queued the result is the same nullopt as a scripted cancel, so the dialog
        // acts as cancelled besides failing the test.
        ADD_FAILURE() << "a file dialog was shown with no outcome queued";
        return std::nullopt;
    }
    auto choice = fileChoices_.front();
    fileChoices_.pop_front();
    return choice;
}

ScriptedWindow& ScriptedUi::window() {
    if (windows_.empty()) throw std::logic_error("the program created no window");
    return *windows_.back();
}

void ScriptedUi::windowGone(ScriptedWindow* window) { std::erase(windows_, window); }

void ScriptedUi::record(std::string event) {
    // The timeline takes a copy first, because the next line moves the text away.
    if (timeline_ != nullptr) timeline_->push_back(event);
    events_.push_back(std::move(event));
}

void ScriptedUi::recordCaption(const std::string& label, const Text& caption) {
    std::string line = label + ": " + runtime::toUtf8(caption);
    if (timeline_ != nullptr) timeline_->push_back(line);
    // Captions stay out of events_; their order relative to events can be seen in the timeline
    // alone.
    captions_.push_back(std::move(line));
}

}  // namespace support
