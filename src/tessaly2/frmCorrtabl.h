// The window of the correlation applet: it prepares the host's correlations output and hides, in
// each seven-row block of the "Correlations" table, the diagonal and every cell above it; a second
// button shows those cells again.
#pragma once

#include "common/host.h"
#include "platform/automation.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "runtime/flags.h"

#include <array>
#include <memory>

namespace tessaly2 {

using runtime::ObjectRef;

// The form keeps references to the ui, the automation and the registry, so all three must outlive
// it. Its public object members are filled step by step by the preparation and by each search for
// the table, and the methods hand their results to one another through them.
class frmCorrtabl {
public:
    // The code looks controls up by these names, so a renamed control must be renamed in
    // frmCorrtabl.cpp as well. The tab order follows tabIndex, not the order of the list, and
    // starts at cmdRemove. cmdRestore begins disabled because no cells have been hidden yet.
    static constexpr std::array controls{
        platform::ControlDesign{.name = "Label1", .kind = platform::ControlKind::Label,
                                .caption = "Information about Correlation Matrix Upper Diagonal Applet:",
                                .left = 240, .top = 120, .width = 4455, .height = 255, .tabIndex = 5},
        platform::ControlDesign{.name = "Text1", .kind = platform::ControlKind::TextBox, .caption = "",
                                .left = 240, .top = 360, .width = 5655, .height = 1095, .tabIndex = 4,
                                .multiLine = true, .scrollBars = platform::ScrollBars::Vertical, .locked = true},
        platform::ControlDesign{.name = "cmdRemove", .kind = platform::ControlKind::CommandButton,
                                .caption = "Re&move Upper Diagonal",
                                .left = 240, .top = 1560, .width = 2055, .height = 375, .tabIndex = 0},
        platform::ControlDesign{.name = "cmdRestore", .kind = platform::ControlKind::CommandButton,
                                .caption = "Re&store Upper Diagonal",
                                .left = 2400, .top = 1560, .width = 2055, .height = 375, .tabIndex = 6,
                                .enabled = false},
        platform::ControlDesign{.name = "cmdExit", .kind = platform::ControlKind::CommandButton, .caption = "E&xit",
                                .left = 4560, .top = 1560, .width = 1335, .height = 375, .tabIndex = 3},
        platform::ControlDesign{.name = "Label2", .kind = platform::ControlKind::Label, .caption = "Current Status:",
                                .left = 240, .top = 2160, .width = 1215, .height = 255, .tabIndex = 1},
        platform::ControlDesign{.name = "lblStatus", .kind = platform::ControlKind::Label, .caption = "",
                                .left = 1560, .top = 2160, .width = 3855, .height = 255, .tabIndex = 2,
                                .border = platform::BorderStyle::FixedSingle},
    };
    // Refers to controls, which therefore has to stay declared above it.
    static constexpr platform::WindowDesign design{"frmCorrtabl", "Correlation Matrix Upper Diagonal",
                                                   600, 390, 6120, 2610, controls};

    // Creates the window and runs its Load handler; show() then shows it.
    frmCorrtabl(platform::Ui& ui, platform::Automation& automation, platform::Registry& registry);
    ~frmCorrtabl();

    void show();
    platform::Window& window() { return *window_; }

    // The host objects, for as long as the program runs.
    ObjectRef<common::HostApplication> objKestrumApp;
    // Assigned by ActivatePivotTable when it finds the table, and read by the pass that follows.
    ObjectRef<common::PivotTable> objPivotTable;
    ObjectRef<common::OutputDocument> objOutputDoc;
    ObjectRef<common::DataDocument> objDataDoc;
    ObjectRef<common::OutputItems> objItems;
    // Runs over the output items during the search and stays on the table's item, which the pass
    // deactivates at its end.
    ObjectRef<common::OutputItem> objItem;

    void InitAppDataOutputDoc();
    void RemoveUpperDiag();
    void RunCorrProc();
    void RestoreUpperDiag();
    // Reports the answer through intContinue; the caller sets it to False beforehand and goes on
    // only if it has changed.
    void KestrumAlert(runtime::Flag& intContinue);

private:
    friend struct frmCorrtablProbe;  // lets tests read blnPrepared

    struct PassTexts;

    void Form_Load();
    void cmdRemove_Click();
    void cmdRestore_Click();
    void cmdExit_Click();

    void ActivatePivotTable();
    // Needs a preceding ActivatePivotTable. True for hidden hides the cells, false shows them.
    void PassOverUpperDiag(const PassTexts& texts, bool hidden);
    // Both edges are whole pixels with the gap included, although the window itself is measured in
    // twips.
    std::int32_t RightEdgeInPixels() const;
    std::int32_t BottomEdgeInPixels() const;
    void ShowStatus(const char16_t* text);

    platform::Ui& ui_;
    platform::Automation& automation_;
    platform::Registry& registry_;
    std::unique_ptr<platform::Window> window_;
    // True once a pass has been completed; while False, cmdRemove asks first and then prepares the
    // host.
    runtime::Flag blnPrepared = runtime::False;
};

}  // namespace tessaly2
