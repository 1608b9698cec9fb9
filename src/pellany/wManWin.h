// The window of the last-index applet: the user picks an output document file; the host opens and
// shows it; the window shows the file's name, shortened for display, and the index of the
// document's last item.
#pragma once

#include "common/host.h"
#include "platform/automation.h"
#include "platform/ui.h"
#include "runtime/flags.h"
#include "runtime/text.h"

#include <array>
#include <memory>

namespace pellany {

using runtime::ObjectRef;

class wManWin {
public:
    static constexpr char description[] =
        "This applet does the following things:\r\n"
        "   (1) Start Kestrum application if not running\r\n"
        "   (2) Open the specified output document\r\n"
        "   (3) Returns the index of the last item in the output document\r\n"
        "\r\n"
        "Note: The index is 0-based.\r\n"
        "\r\n"
        "Coded by: Marrit\r\n";

    static constexpr std::array controls{
        platform::ControlDesign{.name = "lblCurrentFile", .kind = platform::ControlKind::Label,
                                .caption = "Current File : ",
                                .left = 240, .top = 120, .width = 975, .height = 255, .tabIndex = 1},
        platform::ControlDesign{.name = "lblFileName", .kind = platform::ControlKind::Label, .caption = "[none]",
                                .left = 1320, .top = 120, .width = 3615, .height = 255, .tabIndex = 5},
        platform::ControlDesign{.name = "cmdRun", .kind = platform::ControlKind::CommandButton, .caption = "&Run",
                                .left = 240, .top = 480, .width = 1095, .height = 375, .tabIndex = 0},
        platform::ControlDesign{.name = "txtDescription", .kind = platform::ControlKind::TextBox,
                                .caption = description,
                                .left = 1560, .top = 480, .width = 3495, .height = 1095, .tabIndex = 3,
                                .multiLine = true, .scrollBars = platform::ScrollBars::Vertical, .locked = true},
        platform::ControlDesign{.name = "lblLastIndex", .kind = platform::ControlKind::Label,
                                .caption = "Last Index : ",
                                .left = 240, .top = 1800, .width = 855, .height = 255, .tabIndex = 2},
        platform::ControlDesign{.name = "lblIndex", .kind = platform::ControlKind::Label, .caption = "[none]",
                                .left = 1320, .top = 1800, .width = 615, .height = 255, .tabIndex = 4},
        platform::ControlDesign{.name = "cmdExit", .kind = platform::ControlKind::CommandButton, .caption = "E&xit",
                                .left = 3960, .top = 1800, .width = 975, .height = 375, .tabIndex = 6},
        platform::ControlDesign{.name = "cdlGetFile", .kind = platform::ControlKind::FileDialog,
                                .caption = "Choose Navigator File to Open"},
    };
    static constexpr platform::WindowDesign design{"wManWin", "Find Last Index", 945, 1605, 5250, 2295, controls};

    // Creates the window and runs its Load handler; show() then shows it.
    wManWin(platform::Ui& ui, platform::Automation& automation);
    ~wManWin();

    void show();
    platform::Window& window() { return *window_; }

    void PrintLastIndex();
    void OpenNavFile(const runtime::Text& filename);
    void KestrumAlert(runtime::Flag& intContinue);
    // With the separator of the platform the program runs on.
    void TruncateFilename(runtime::Text& strFileSelected);

private:
    friend struct wManWinProbe;  // lets tests read the window's variables

    void Form_Load();
    void cmdRun_Click();
    void cmdExit_Click();

    void RunSteps();
    void CreateHost();
    void ShowAndOpen(const runtime::Text& strFileSelected);
    void ForgetHost();

    platform::Ui& ui_;
    platform::Automation& automation_;
    std::unique_ptr<platform::Window> window_;

    ObjectRef<common::HostApplication> objKestrumApp;
    ObjectRef<common::OutputDocument> objOutputDoc;
    runtime::Flag blnAppStarted = runtime::False;
    // The full path of the file whose name and last index the labels show. The shortened label
    // cannot tell two long paths apart, so the "already open" test compares with this instead.
    runtime::Text strOpenFile;
    // The host ended (a call failed as ServerUnavailable, after another applet's Exit, say): the
    // next Run starts or joins a host again, once for each loss, as the first Run did.
    bool blnHostGone = false;
};

}  // namespace pellany
