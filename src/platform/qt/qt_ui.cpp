// Qt Widgets backend of the platform ui; what it implements and lacks is listed in qt_ui.h.
#include "platform/qt/qt_ui.h"

#include "platform/ui_backends.h"

#include "runtime/stances.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcutEvent>
#include <QWindow>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::qt {
namespace {

// The platform's line break is CR LF; Qt's text widgets break lines at LF alone and would show the CR.
QString forDisplay(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// ---- Controls ------------------------------------------------------------------------------

// The designs were laid out for the platform's 8-point dialog font. This face has close enough metrics for every
// caption of the designs to fit its control at that size; where it is missing, the desktop's sans-serif stands in.
constexpr qreal dialogFontPoints = 8.0;

QFont dialogFont(QFont font) {
    font.setFamilies({QString::fromLatin1(dialogFontFamily)});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(dialogFontPoints);
    return font;
}

// Qt animates a button pressed by its access key and clicks a tenth of a second later; the platform's button
// clicks at once, so a handler runs before the next key is read. Return and Enter click the focused button too,
// as on the platform: QPushButton leaves them to a dialog's default button, and these windows are no dialogs.
class CommandButtonWidget final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            click();
            return true;
        }
        return QPushButton::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        const bool enterKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enterKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!event->isAutoRepeat()) click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// The controls keep what was written to them, so that they read back exactly, and survive the unloading of their
// window (the widget may be gone while the applet still holds the control).
class QtCommandButton final : public CommandButton {
public:
    explicit QtCommandButton(QPushButton* button)
        : button_(button), caption_(fromQString(button->text())), enabled_(button->isEnabled()) {}
    Text caption() const override { return caption_; }
    void setEnabled(bool enabled) override {
        enabled_ = enabled;
        if (button_) button_->setEnabled(enabled);
    }
    bool enabled() const override { return enabled_; }

private:
    QPointer<QPushButton> button_;
    Text caption_;
    bool enabled_;
};

class QtLabel final : public Label {
public:
    explicit QtLabel(QLabel* label) : label_(label) {}
    void setCaption(const Text& caption) override {
        caption_ = caption;
        if (!label_) return;
        label_->setText(forDisplay(toQString(caption)));
        // At once, not at the next return to the event loop: a handler sets a caption ("Opening ... Data File")
        // before a long blocking call to the host, and the person must read it while the call runs.
        if (label_->isVisible()) label_->repaint();
    }
    Text caption() const override { return caption_; }

private:
    QPointer<QLabel> label_;
    Text caption_;
};

class QtTextBox final : public TextBox {
public:
    explicit QtTextBox(QPlainTextEdit* editor) : editor_(editor) {}
    void setText(const Text& text) override {
        written_ = text;
        if (editor_) editor_->setPlainText(forDisplay(toQString(text)));
    }
    Text text() const override {
        // Until the user edits an unlocked box, the text as written is its text; the widget would give LF
        // for CR LF and turn no-break spaces into spaces.
        if (!editor_ || !editor_->document()->isModified()) return written_;
        return fromQString(editor_->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    }

private:
    QPointer<QPlainTextEdit> editor_;
    Text written_;
};

// The filters as Qt's name filters. The patterns go in parentheses, where Qt reads them, and the
// dialog hides them, so a person sees each description exactly as given.
QStringList nameFilters(const Text& filter) {
    QStringList filters;
    for (const FileFilter& each : parseFileFilter(filter)) {
        QString patterns = toQString(each.patterns);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(toQString(each.description), patterns);
    }
    return filters;
}

class QtFileDialog final : public FileDialogState {
public:
    QtFileDialog(QtUi& ui, QWidget* window, const char* name, const char* title)
        : FileDialogState(fromQString(QString::fromUtf8(title))), ui_(ui), window_(window),
          name_(QString::fromUtf8(name)) {}

    void showOpen() override {
        ui_.throwIfEnded();
        QFileDialog dialog(window_, toQString(dialogTitle()));
        dialog.setObjectName(name_);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        const QStringList filters = nameFilters(filter());
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters[static_cast<qsizetype>(
                shownFilterIndex(filterIndex(), static_cast<std::size_t>(filters.size())) - 1)]);
        }
        if (!fileName().empty()) dialog.selectFile(toQString(fileName()));  // also opens in the chosen file's folder

        const bool chosen = dialog.exec() == QDialog::Accepted;
        // The desktop need not give the activation back to the window that the dialog covered.
        if (window_ && window_->isVisible()) window_->activateWindow();
        ui_.throwIfEnded();
        if (!chosen) return closed(std::nullopt, 0);
        closed(fromQString(dialog.selectedFiles().value(0)),
               static_cast<std::int32_t>(filters.indexOf(dialog.selectedNameFilter()) + 1));
    }

private:
    QtUi& ui_;
    QPointer<QWidget> window_;  // the dialog's parent, gone once the window is unloaded
    QString name_;
};

// ---- Windows -------------------------------------------------------------------------------

// A tool window: on X11 a utility window, which taskbars leave out, yet a top-level that can be activated.
// Only a title and a close button; the fixed size keeps window managers from offering resizing or maximising.
constexpr Qt::WindowFlags windowFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

class QtWindow final : public WindowOfControls<QtCommandButton, QtLabel, QtTextBox, QtFileDialog> {
public:
    QtWindow(QtUi& ui, const WindowDesign& design) : WindowOfControls(design.name), ui_(ui) {
        widget_ = new QWidget(nullptr, windowFlags);
        widget_->setObjectName(QString::fromUtf8(design.name));
        widget_->setWindowTitle(QString::fromUtf8(design.caption));
        widget_->setFont(dialogFont(widget_->font()));
        // Qt leaves tool windows out of "quit when the last window closes"; this one is the program's own window,
        // and closing it by any means ends the program.
        widget_->setAttribute(Qt::WA_QuitOnClose);
        widget_->move(pixelsX(design.left), pixelsY(design.top));
        widget_->setFixedSize(pixelsX(design.width), pixelsY(design.height));

        // Qt's focus chain follows the order of creation, so the controls are created in the order of their
        // tab indexes.
        for (const std::size_t index : tabOrder(design.controls)) build(design.controls[index]);
    }

    ~QtWindow() override { delete widget_; }

    QWidget* widget() const { return widget_; }

    void show() override {
        if (!widget_) return;
        widget_->show();
        // Chosen now rather than when built: the Load handler may have disabled a control.
        focusFirstControl();
        widget_->activateWindow();
    }

    void setFocus() override {
        if (!widget_) return;
        widget_->activateWindow();
        widget_->raise();
        if (!widget_->focusWidget()) focusFirstControl();
    }

    void bringToFront() override {
        if (widget_) widget_->raise();
    }

    void unload() override {
        if (!widget_) return;
        widget_->close();
        // Later, not now: the unload may come from a click handler of one of this window's own buttons.
        widget_->deleteLater();
    }

    float left() const override { return widget_ ? widget_->frameGeometry().x() * ui_.twipsPerPixelX() : 0.0f; }
    float top() const override { return widget_ ? widget_->frameGeometry().y() * ui_.twipsPerPixelY() : 0.0f; }
    float width() const override {
        return widget_ ? widget_->frameGeometry().width() * ui_.twipsPerPixelX() : 0.0f;
    }
    float height() const override {
        return widget_ ? widget_->frameGeometry().height() * ui_.twipsPerPixelY() : 0.0f;
    }

private:
    int pixelsX(int twips) const { return qRound(twips / ui_.twipsPerPixelX()); }
    int pixelsY(int twips) const { return qRound(twips / ui_.twipsPerPixelY()); }
    QRect pixels(const ControlDesign& control) const {
        return {pixelsX(control.left), pixelsY(control.top), pixelsX(control.width), pixelsY(control.height)};
    }

    void build(const ControlDesign& control) {
        const QString name = QString::fromUtf8(control.name);
        const QString caption = QString::fromUtf8(control.caption);
        switch (control.kind) {
        case ControlKind::CommandButton: {
            auto* button = new CommandButtonWidget(caption, widget_);
            place(button, control);
            buttons_[control.name] = std::make_unique<QtCommandButton>(button);
            QObject::connect(button, &QPushButton::clicked, button,
                             [this, name = std::string(control.name)] { click(name); });
            break;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(widget_);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (control.border == BorderStyle::FixedSingle) {
                label->setFrameStyle(QFrame::Box | QFrame::Plain);
                label->setLineWidth(1);
            }
            place(label, control);
            auto& wrapper = labels_[control.name] = std::make_unique<QtLabel>(label);
            wrapper->setCaption(fromQString(caption));
            break;
        }
        case ControlKind::TextBox: {
            if (!control.multiLine)
                throw std::logic_error(std::string("single-line text box ") + control.name + " is not supported");
            auto* editor = new QPlainTextEdit(widget_);
            configureTextBox(*editor, control);
            place(editor, control);
            auto& wrapper = textBoxes_[control.name] = std::make_unique<QtTextBox>(editor);
            wrapper->setText(fromQString(caption));
            break;
        }
        case ControlKind::FileDialog:
            fileDialogs_[control.name] = std::make_unique<QtFileDialog>(ui_, widget_, control.name, control.caption);
            break;
        }
    }

    void place(QWidget* widget, const ControlDesign& control) {
        widget->setObjectName(QString::fromUtf8(control.name));
        widget->setGeometry(pixels(control));
        widget->setEnabled(control.enabled);
    }

    static void configureTextBox(QPlainTextEdit& editor, const ControlDesign& control) {
        const auto [horizontal, vertical] = scrollBarsOf(control.scrollBars);
        editor.setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        editor.setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // Lines wrap at the box's width unless the box scrolls sideways.
        editor.setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        editor.setTabChangesFocus(true);
        editor.setFocusPolicy(Qt::StrongFocus);
        if (control.locked) {
            // Locked: the user reads, selects and scrolls, but cannot change the text.
            editor.setReadOnly(true);
            editor.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        QPalette colours = editor.palette();
        colours.setColor(QPalette::Base, Qt::white);
        colours.setColor(QPalette::Text, Qt::black);
        editor.setPalette(colours);
        editor.viewport()->setCursor(Qt::ArrowCursor);
    }

    void focusFirstControl() {
        for (QWidget* child = widget_->nextInFocusChain(); child != widget_; child = child->nextInFocusChain()) {
            if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(widget_)) {
                child->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    }

    void click(const std::string& name) { WindowOfControls::click(ui_, ui_.programEnded(), name); }

    QtUi& ui_;
    QPointer<QWidget> widget_;
};

// ---- Message boxes --------------------------------------------------------------------------

constexpr std::int32_t buttonSetMask = 0x0f;
constexpr std::int32_t iconMask = 0xf0;
constexpr std::int32_t defaultButtonMask = 0xf00;

// The button sets in the platform's order, which numbers the default button.
const std::vector<QMessageBox::StandardButton>& buttonSet(std::int32_t style) {
    using B = QMessageBox;
    using Buttons = std::vector<QMessageBox::StandardButton>;
    static const Buttons sets[] = {  // indexed by msgbox::OkOnly ... msgbox::RetryCancel
        {B::Ok}, {B::Ok, B::Cancel}, {B::Abort, B::Retry, B::Ignore}, {B::Yes, B::No, B::Cancel}, {B::Yes, B::No},
        {B::Retry, B::Cancel},
    };
    const std::int32_t set = style & buttonSetMask;
    // A set that the platform lacks shows OK alone, so the box can still be answered.
    return set < static_cast<std::int32_t>(std::size(sets)) ? sets[set] : sets[msgbox::OkOnly];
}

QMessageBox::Icon icon(std::int32_t style) {
    switch (style & iconMask) {
    case msgbox::Critical: return QMessageBox::Critical;
    case msgbox::Question: return QMessageBox::Question;
    case msgbox::Exclamation: return QMessageBox::Warning;
    case msgbox::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

std::size_t defaultButtonIndex(std::int32_t style, std::size_t buttons) {
    const std::size_t index = static_cast<std::size_t>((style & defaultButtonMask) / msgbox::DefaultButton2);
    return index < buttons ? index : 0;  // as on the platform, a default beyond the set falls to the first button
}

std::int32_t answer(QMessageBox::StandardButton button) {
    using B = QMessageBox;
    static const std::map<QMessageBox::StandardButton, std::int32_t> answers = {
        {B::Ok, msgbox::Ok},       {B::Cancel, msgbox::Cancel}, {B::Abort, msgbox::Abort}, {B::Retry, msgbox::Retry},
        {B::Ignore, msgbox::Ignore}, {B::Yes, msgbox::Yes},     {B::No, msgbox::No},
    };
    const auto found = answers.find(button);
    return found != answers.end() ? found->second : msgbox::Cancel;  // closed with no button pressed
}

// A box without an escape button ignores Esc and its close button, as the platform's does; QMessageBox would
// pick a button of its own for them.
class MessageBox final : public QMessageBox {
public:
    MessageBox(QWidget* parent, bool escapable) : QMessageBox(parent), escapable_(escapable) {
        if (!escapable) {
            setWindowFlag(Qt::CustomizeWindowHint);
            setWindowFlag(Qt::WindowCloseButtonHint, false);
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!escapable_ && event->matches(QKeySequence::Cancel)) return;
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (escapable_)
            QMessageBox::closeEvent(event);
        else
            event->ignore();
    }

private:
    bool escapable_;
};

}  // namespace

QtUi::QtUi() : exitContext_(std::make_unique<QObject>()) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::logic_error("QtUi needs a QApplication: create it in main() before the ui");
    // The applets keep no settings, yet Qt's file dialog keeps its history, last folder and view
    // in the user's QtProject.conf, read as it opens and written as it closes. The user's settings
    // of this process point at a place that holds no file and where none can be made, so the
    // dialog starts from Qt's defaults and writes nothing; the machine's own settings still apply.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, exitContext_.get(), [this](QWindow* focused) {
        for (const QPointer<QWidget>& window : windows_)
            if (window && focused && window->windowHandle() == focused) lastActive_ = window;
    });
}

QtUi::~QtUi() {
    if (pointer_ == pointer::Busy) QGuiApplication::restoreOverrideCursor();
}

std::unique_ptr<Window> QtUi::createWindow(const WindowDesign& design) {
    auto window = std::make_unique<QtWindow>(*this, design);
    std::erase_if(windows_, [](const QPointer<QWidget>& gone) { return gone.isNull(); });
    windows_.emplace_back(window->widget());
    return window;
}

QWidget* QtUi::ownerWindow() const {
    QWidget* const active = QApplication::activeWindow();
    if (active && std::find(windows_.begin(), windows_.end(), active) != windows_.end()) return active;
    if (lastActive_ && lastActive_->isVisible()) return lastActive_;
    for (const QPointer<QWidget>& window : windows_)
        if (window && window->isVisible()) return window;
    return nullptr;
}

void QtUi::setMousePointer(std::int16_t shape) {
    // One override of our own, pushed once however often the busy shape is set, so the default shape pops it
    // and restores the pointer fully.
    const bool wasBusy = pointer_ == pointer::Busy;
    const bool busy = shape == pointer::Busy;
    if (busy && !wasBusy) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!busy && wasBusy) QGuiApplication::restoreOverrideCursor();
    pointer_ = shape;
}

float QtUi::twipsPerPixelX() const {
    return twipsPerPixel(static_cast<float>(QGuiApplication::primaryScreen()->logicalDotsPerInchX()));
}
float QtUi::twipsPerPixelY() const {
    return twipsPerPixel(static_cast<float>(QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
}

std::int32_t QtUi::messageBox(const MessageBoxRequest& request) {
    throwIfEnded();
    const std::vector<QMessageBox::StandardButton>& buttons = buttonSet(request.style);
    const std::optional<std::int32_t> escape = escapeAnswer(request.style);
    // Over the program's window and modal to the program alone: other programs, the host among them, stay usable
    // while the box waits.
    QPointer<QWidget> owner = ownerWindow();
    MessageBox box(owner, escape.has_value());
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(request.title.empty() ? QCoreApplication::applicationName() : toQString(request.title));
    box.setTextFormat(Qt::PlainText);
    box.setText(forDisplay(toQString(request.prompt)));
    box.setIcon(icon(request.style));
    for (QMessageBox::StandardButton button : buttons) box.addButton(button);
    box.setDefaultButton(buttons[defaultButtonIndex(request.style, buttons.size())]);
    if (escape) box.setEscapeButton(*escape == msgbox::Ok ? QMessageBox::Ok : QMessageBox::Cancel);
    box.exec();
    // The desktop need not give the activation back to the window that the box covered.
    if (owner && owner->isVisible()) owner->activateWindow();
    throwIfEnded();  // the end of the program closed the box: its caller must not go on with an answer
    return platformAnswer(request.style, answer(box.standardButton(box.clickedButton())));
}

Text QtUi::programTitle() const { return fromQString(QCoreApplication::applicationName()); }

void QtUi::quit() {
    ended_ = true;
    QApplication::closeAllWindows();
    // exit() leaves every event loop that runs now, modal ones included; the queued exit also ends a main loop
    // that has not started yet (an end during start-up), and dies with this ui if none ever runs.
    QCoreApplication::exit(0);
    QMetaObject::invokeMethod(exitContext_.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void QtUi::throwIfEnded() const {
    if (ended_) throw runtime::ProgramEnded{};
}

}  // namespace platform::qt
