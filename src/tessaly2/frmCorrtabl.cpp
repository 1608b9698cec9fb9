#include "tessaly2/frmCorrtabl.h"

#include "common/kestrum_alert.h"
#include "runtime/conversions.h"
#include "runtime/stances.h"
#include "tessaly2/modRegistry.h"

namespace tessaly2 {
namespace {

using runtime::False;
using runtime::ignoreErrors;
using runtime::True;

// The help text, written into Text1 piece by piece, each piece followed by its line breaks.
struct HelpPiece {
    const char* text;
    int lineBreaks;
};
constexpr HelpPiece helpPieces[] = {
    {"- After selecting 'Remove Upper Diagonal', the Correlation Matrix Upper Diagonal Applet opens Employee.sav "
     "and runs the Correlations procedure on all the variables except id and bdate.", 2},
    {"- The Pivot Table containing the output from the Correlations procedure is activated and the upper diagonal "
     "of the matrix is hidden.", 2},
    {"- After 'Remove Upper Diagonal' is finished, 'Restore Upper Diagonal' is enabled.", 2},
    {"- The upper diagonal of the correlation matrix can be restored by selecting 'Restore Upper Diagonal'.", 2},
    {"The applet does the following things:", 1},
    {"(1) Start Kestrum Application if not running", 1},
    {"(2) Open Employee.sav", 1},
    {"(3) Run Correlations procedure on data in Employee.sav", 1},
    {"(4) Remove upper diagonal of correlation matrix", 1},
    {"(5) Restore upper diagonal of correlation matrix", 2},
    {"- All code related to Kestrum OLE objects is contained in Tessaly", 2},
    {"- If you want to save the changes to the Output file, select 'File.Save As' in the Output Navigator Document",
     2},
    {"Coded by: Brandle", 0},
};
constexpr char lineBreak[] = "\r\n";

// Set-up of the host.
constexpr char employeeDataFile[] = "\\Employee data.sav";
constexpr char bankDataFile[] = "\\bank.sav";
constexpr std::int32_t documentWindowState = 2;
constexpr std::int32_t dataDocumentWidth = 500;
constexpr std::int32_t dataDocumentHeight = 400;
constexpr std::int32_t dataDocumentTop = 0;
constexpr std::int32_t outputDocumentLeft = 0;
constexpr std::int32_t outputDocumentWidth = 900;
constexpr std::int32_t outputDocumentHeight = 400;
constexpr float documentGap = 25;  // pixels between the applet's window and a document window

constexpr char statusOpeningDataFile[] = "Opening Employee data.sav Data File";
constexpr char statusCreatingOutputDocument[] = "Creating Output Document";
constexpr char statusRunningCorrelations[] = "Running Correlations Procedure";

constexpr char commandHead[] = "CORRELATIONS /VARIABLES=";
constexpr char commandVariables[] = "educ jobtime jobcat minority prevexp salbegin salary";
constexpr char commandTail[] = " /PRINT=TWOTAIL NOSIG /MISSING=PAIRWISE .";

// The table and its pattern.
constexpr char correlationsLabel[] = "Correlations";
constexpr std::int32_t matrixRows = 7;  // one block of rows per matrix, one row per variable of the command

// The status texts of the two passes.
constexpr char removingStarting[] = "Removing upper diagonal of each matrix";
constexpr char removingCells[] = "Removing upper diagonal cells";
constexpr char removingDone[] = "Done removing upper diagonal";
constexpr char restoringStarting[] = "Restoring upper diagonal of each matrix";
constexpr char restoringCells[] = "Restoring upper diagonal cells";
constexpr char restoringDone[] = "Done Restoring Upper Diagonal";

}  // namespace

struct frmCorrtabl::PassTexts {
    const char* starting;
    const char* cells;
    const char* done;
};

frmCorrtabl::frmCorrtabl(platform::Ui& ui, platform::Automation& automation, platform::Registry& registry)
    : ui_(ui), automation_(automation), registry_(registry), window_(ui.createWindow(design)) {
    window_->onClick("cmdRemove", [this] { cmdRemove_Click(); });
    window_->onClick("cmdRestore", [this] { cmdRestore_Click(); });
    window_->onClick("cmdExit", [this] { cmdExit_Click(); });
    platform::dispatchEvent(ui_, [this] { Form_Load(); });
}

frmCorrtabl::~frmCorrtabl() = default;

void frmCorrtabl::show() { window_->show(); }

// ---- Handlers --------------------------------------------------------------------------------

void frmCorrtabl::Form_Load() {
    blnPrepared = False;
    platform::TextBox& Text1 = window_->textBox("Text1");
    bool first = true;
    for (const HelpPiece& piece : helpPieces) {
        QString text = first ? QString() : Text1.text();
        text += QString::fromUtf8(piece.text);
        for (int i = 0; i < piece.lineBreaks; ++i) text += QLatin1String(lineBreak);
        Text1.setText(text);
        first = false;
    }
}

void frmCorrtabl::cmdRemove_Click() {
    ui_.setMousePointer(platform::pointer::Busy);
    if (blnPrepared == False) {
        runtime::Flag intContinue = False;
        KestrumAlert(intContinue);
        if (intContinue == False) runtime::endProgram();
        InitAppDataOutputDoc();
        RunCorrProc();
    }
    ActivatePivotTable();
    RemoveUpperDiag();
    window_->setFocus();
    window_->commandButton("cmdRestore").setEnabled(true);
    window_->commandButton("cmdRemove").setEnabled(false);
    blnPrepared = True;
    ui_.setMousePointer(platform::pointer::Default);
}

void frmCorrtabl::cmdRestore_Click() {
    ui_.setMousePointer(platform::pointer::Busy);
    ActivatePivotTable();
    RestoreUpperDiag();
    window_->setFocus();
    window_->commandButton("cmdRestore").setEnabled(false);
    window_->commandButton("cmdRemove").setEnabled(true);
    blnPrepared = True;
    ui_.setMousePointer(platform::pointer::Default);
}

void frmCorrtabl::cmdExit_Click() {
    ignoreErrors([&] {
        if (!objKestrumApp.isNothing()) objKestrumApp->ShutDown();
    });
    runtime::endProgram();
}

// ---- Preparation -----------------------------------------------------------------------------

void frmCorrtabl::InitAppDataOutputDoc() {
    QString directory;
    runtime::Flag longFileNames = False;

    ignoreErrors([&] {
        objKestrumApp = automation_.CreateObject(QString::fromUtf8(common::hostProgId)).as<common::HostApplication>();
    });
    ignoreErrors([&] { ShowStatus(statusOpeningDataFile); });
    ignoreErrors([&] { directory = modRegistry::ReadInstallDirectory(registry_); });
    ignoreErrors([&] { longFileNames = modRegistry::ReadLongFileNames(registry_); });
    ignoreErrors([&] {
        const char* file = runtime::isTrue(longFileNames) ? employeeDataFile : bankDataFile;
        objDataDoc = objKestrumApp->OpenDataFile(directory + QString::fromUtf8(file));
    });
    ignoreErrors([&] { objDataDoc->SetWindowState(documentWindowState); });
    ignoreErrors([&] { objDataDoc->SetLeft(RightEdgeInPixels()); });
    ignoreErrors([&] { objDataDoc->SetWidth(dataDocumentWidth); });
    ignoreErrors([&] { objDataDoc->SetTop(dataDocumentTop); });
    ignoreErrors([&] { objDataDoc->SetHeight(dataDocumentHeight); });
    ignoreErrors([&] { objDataDoc->SetVisible(true); });
    ignoreErrors([&] { ShowStatus(statusCreatingOutputDocument); });
    ignoreErrors([&] { objOutputDoc = objKestrumApp->NewOutputDocument(); });
    ignoreErrors([&] { objOutputDoc->SetWindowState(documentWindowState); });
    ignoreErrors([&] { objOutputDoc->SetLeft(outputDocumentLeft); });
    ignoreErrors([&] { objOutputDoc->SetWidth(outputDocumentWidth); });
    ignoreErrors([&] { objOutputDoc->SetTop(BottomEdgeInPixels()); });
    ignoreErrors([&] { objOutputDoc->SetHeight(outputDocumentHeight); });
    ignoreErrors([&] { objOutputDoc->SetMarked(true); });
    ignoreErrors([&] { objOutputDoc->SetVisible(true); });
    ignoreErrors([&] { window_->bringToFront(); });
}

// The window's far edge in pixels plus the gap. All reads come first; the division is a true one
// and only its result is turned into a whole number.
std::int32_t frmCorrtabl::RightEdgeInPixels() const {
    const float left = window_->left();
    const float width = window_->width();
    const float twipsPerPixel = ui_.twipsPerPixelX();
    return runtime::toLong(static_cast<double>(left + width) / twipsPerPixel + documentGap);
}

std::int32_t frmCorrtabl::BottomEdgeInPixels() const {
    const float top = window_->top();
    const float height = window_->height();
    const float twipsPerPixel = ui_.twipsPerPixelY();
    return runtime::toLong(static_cast<double>(top + height) / twipsPerPixel + documentGap);
}

void frmCorrtabl::RunCorrProc() {
    ShowStatus(statusRunningCorrelations);
    const QString command = QString::fromUtf8(commandHead) + QString::fromUtf8(commandVariables) +
                            QString::fromUtf8(commandTail);
    objKestrumApp->RunCommands(command, true);
}

void frmCorrtabl::KestrumAlert(runtime::Flag& intContinue) { common::KestrumAlert(ui_, intContinue); }

// ---- The table -------------------------------------------------------------------------------

void frmCorrtabl::ActivatePivotTable() {
    objOutputDoc->SetVisible(true);
    objItems = objOutputDoc->Items();
    const std::int16_t count = runtime::toInteger(objItems->Count());
    for (std::int32_t k = 0; k < count; ++k) {
        objItem = objItems->GetItem(k);
        // Both are read for every item, whatever the type turns out to be.
        const std::int32_t type = objItem->ItemType();
        const QString label = objItem->Label();
        if (type == common::itemTypePivotTable && label == QLatin1String(correlationsLabel)) {
            objItem->SetSelected(true);
            objPivotTable = objItem->Activate().as<common::PivotTable>();
            return;
        }
    }
}

void frmCorrtabl::RemoveUpperDiag() { PassOverUpperDiag({removingStarting, removingCells, removingDone}, true); }

void frmCorrtabl::RestoreUpperDiag() {
    PassOverUpperDiag({restoringStarting, restoringCells, restoringDone}, false);
}

void frmCorrtabl::PassOverUpperDiag(const PassTexts& texts, bool hidden) {
    ObjectRef<common::DataCells> cells = objPivotTable->GetDataCells();
    ShowStatus(texts.starting);
    const std::int32_t columns = cells->ColumnCount();
    const std::int32_t rows = cells->RowCount();
    ShowStatus(texts.cells);
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < columns; ++j)
            if (j >= i % matrixRows) cells->SetCellHidden(i, j, hidden);
    ShowStatus(texts.done);
    objItem->Deactivate();
    cells.release();
}

void frmCorrtabl::ShowStatus(const char* text) { window_->label("lblStatus").setCaption(QString::fromUtf8(text)); }

}  // namespace tessaly2
