#include "pellany/wManWin.h"

#include "common/kestrum_alert.h"
#include "pellany/display_name.h"
#include "runtime/conversions.h"
#include "runtime/stances.h"

namespace pellany {
namespace {

using runtime::False;
using runtime::ignoreErrors;
using runtime::True;

constexpr char16_t navigatorFilter[] = u"Navigator Files (*.kno)|*.kno";
constexpr std::int32_t navigatorFilterIndex = 1;
// The text alone: no title, no button or icon code.
constexpr char16_t alreadyOpenMessage[] = u"File is already open";
constexpr std::int32_t documentWindowState = 2;

}  // namespace

wManWin::wManWin(platform::Ui& ui, platform::Automation& automation)
    : ui_(ui), automation_(automation), window_(ui.createWindow(design)) {
    window_->onClick("cmdRun", [this] { cmdRun_Click(); });
    window_->onClick("cmdExit", [this] { cmdExit_Click(); });
    platform::dispatchEvent(ui_, [this] { Form_Load(); });
}

wManWin::~wManWin() = default;

void wManWin::show() { window_->show(); }

// ---- Handlers --------------------------------------------------------------------------------

void wManWin::Form_Load() { blnAppStarted = False; }

// No error of the click reaches the user: the one handler only sets the pointer back.
void wManWin::cmdRun_Click() {
    runtime::catchErrors([this] { RunSteps(); },
                         [this](const runtime::RuntimeError& error) {
                             if (error.number() == runtime::standardError(runtime::ErrorCode::ServerUnavailable).number)
                                 ForgetHost();
                             ui_.setMousePointer(platform::pointer::Default);
                         });
}

void wManWin::RunSteps() {
    ui_.setMousePointer(platform::pointer::Busy);
    if (blnAppStarted == False) {
        runtime::Flag intContinue = False;
        KestrumAlert(intContinue);
        if (intContinue == False) runtime::endProgram();
        // Set before the creation, so that a failed creation is not tried again.
        blnAppStarted = True;
        CreateHost();
    } else if (blnHostGone) {
        blnHostGone = false;
        CreateHost();
    }
    platform::FileDialog& cdlGetFile = window_->fileDialog("cdlGetFile");
    cdlGetFile.setFilter(navigatorFilter);
    cdlGetFile.setFilterIndex(navigatorFilterIndex);
    cdlGetFile.showOpen();
    // Only from here on: the first showing's cancel leaves the name empty and raises nothing.
    cdlGetFile.setCancelError(true);
    const runtime::Text strFileSelected = cdlGetFile.fileName();
    if (!strFileSelected.empty()) {
        if (strFileSelected == strOpenFile)
            ui_.messageBox({alreadyOpenMessage, runtime::Text(), platform::msgbox::OkOnly});
        else
            ShowAndOpen(strFileSelected);
    }
    ui_.setMousePointer(platform::pointer::Default);
}

// The two labels always name the same file: when the opening or the count fails, the earlier
// file name goes back, beside the earlier index that the failure left. Keeping the new name there
// instead would name a file that never opened, and the next Run of that file would answer "File is
// already open" though it is not.
void wManWin::ShowAndOpen(const runtime::Text& strFileSelected) {
    platform::Label& lblFileName = window_->label("lblFileName");
    const runtime::Text strEarlierFileName = lblFileName.caption();
    runtime::Text strDisplayName = strFileSelected;
    TruncateFilename(strDisplayName);
    lblFileName.setCaption(strDisplayName);
    try {
        OpenNavFile(strFileSelected);
        PrintLastIndex();
    } catch (const runtime::RuntimeError&) {
        lblFileName.setCaption(strEarlierFileName);
        throw;
    }
    strOpenFile = strFileSelected;
}

void wManWin::CreateHost() {
    objKestrumApp = automation_.CreateObject(runtime::ascii(common::hostProgId)).as<common::HostApplication>();
}

// The objects of a host that has gone answer nothing any more, and no host has the file open.
// The labels keep what they show, as after any failed click.
void wManWin::ForgetHost() {
    objKestrumApp.release();
    objOutputDoc.release();
    strOpenFile.clear();
    blnHostGone = true;
}

void wManWin::cmdExit_Click() {
    ignoreErrors([this] {
        if (!objKestrumApp.isNothing()) objKestrumApp->ShutDown();
    });
    ignoreErrors([this] { window_->unload(); });
    runtime::endProgram();
}

// ---- Procedures ------------------------------------------------------------------------------

void wManWin::PrintLastIndex() {
    const ObjectRef<common::OutputItems> objItems = objOutputDoc->Items();
    const std::int32_t count = objItems->Count();
    window_->label("lblIndex").setCaption(runtime::toDecimalText(count - 1));
}

void wManWin::OpenNavFile(const runtime::Text& filename) {
    objOutputDoc = objKestrumApp->OpenOutputFile(filename);
    objOutputDoc->SetMarked(true);
    objOutputDoc->SetWindowState(documentWindowState);
    objOutputDoc->SetVisible(true);
}

void wManWin::KestrumAlert(runtime::Flag& intContinue) { common::KestrumAlert(ui_, intContinue); }

void wManWin::TruncateFilename(runtime::Text& strFileSelected) {
    pellany::TruncateFilename(strFileSelected, directorySeparator);
}

}  // namespace pellany
