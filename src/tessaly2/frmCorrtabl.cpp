/*
 * Drives the correlation applet's window: one button hides the cells on and above each matrix's
 * diagonal, the other runs the same pass to show them again. The first click on cmdRemove also
 * prepares the host: InitAppDataOutputDoc fills objKestrumApp and objOutputDoc, and RunCorrProc
 * has the host compute the correlations. Each click then goes through ActivatePivotTable, which
 * leaves the table in objPivotTable and its item in objItem, and PassOverUpperDiag, which changes
 * the cells and deactivates that item. These steps depend on each other in that order, and
 * blnPrepared decides whether the preparation is needed.
 */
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
    const char16_t* text;
    // Two breaks leave a blank line after the piece, one puts the next piece directly below, and
    // zero ends the text.
    int lineBreaks;
};
constexpr HelpPiece helpPieces[] = {
    {u"- After selecting 'Remove Upper Diagonal', the Correlation Matrix Upper Diagonal Applet opens Employee.sav "
     u"and runs the Correlations procedure on all the variables except id and bdate.", 2},
    {u"- The Pivot Table containing the output from the Correlations procedure is activated and the upper diagonal "
     u"of the matrix is hidden.", 2},
    {u"- After 'Remove Upper Diagonal' is finished, 'Restore Upper Diagonal' is enabled.", 2},
    {u"- The upper diagonal of the correlation matrix can be restored by selecting 'Restore Upper Diagonal'.", 2},
    {u"The applet does the following things:", 1},
    {u"(1) Start Kestrum Application if not running", 1},
    {u"(2) Open Employee.sav", 1},
    {u"(3) Run Correlations procedure on data in Employee.sav", 1},
    {u"(4) Remove upper diagonal of correlation matrix", 1},
    {u"(5) Restore upper diagonal of correlation matrix", 2},
    {u"- All code related to Kestrum OLE objects is contained in Tessaly", 2},
    {u"- If you want to save the changes to the Output file, select 'File.Save As' in the Output Navigator Document",
     2},
    {u"Coded by: Brandle", 0},
};
constexpr char16_t lineBreak[] = u"\r\n";

// Set-up of the host.
constexpr char16_t employeeDataFile[] = u"\\Employee data.sav";
// Used when the long-file-name setting is False or cannot be read. Both names start with a
// backslash because they are joined directly to the installation directory: C:\Kestrum gives
// C:\Kestrum\bank.sav.
constexpr char16_t bankDataFile[] = u"\\bank.sav";
constexpr std::int32_t documentWindowState = 2;
constexpr std::int32_t dataDocumentWidth = 500;
constexpr std::int32_t dataDocumentHeight = 400;
constexpr std::int32_t dataDocumentTop = 0;
constexpr std::int32_t outputDocumentLeft = 0;
constexpr std::int32_t outputDocumentWidth = 900;
constexpr std::int32_t outputDocumentHeight = 400;
constexpr float documentGap = 25;  // pixels between the applet's window and a document window

constexpr char16_t statusOpeningDataFile[] = u"Opening Employee data.sav Data File";
constexpr char16_t statusCreatingOutputDocument[] = u"Creating Output Document";
constexpr char16_t statusRunningCorrelations[] = u"Running Correlations Procedure";

constexpr char16_t commandHead[] = u"CORRELATIONS /VARIABLES=";
// Seven names, so each matrix has seven rows; matrixRows must change together with this list.
constexpr char16_t commandVariables[] = u"educ jobtime jobcat minority prevexp salbegin salary";
constexpr char16_t commandTail[] = u" /PRINT=TWOTAIL NOSIG /MISSING=PAIRWISE .";

// The table and its pattern.
constexpr char16_t correlationsLabel[] = u"Correlations";
constexpr std::int32_t matrixRows = 7;  // one block of rows per matrix, one row per variable of the command

// The status texts of the two passes.
constexpr char16_t removingStarting[] = u"Removing upper diagonal of each matrix";
constexpr char16_t removingCells[] = u"Removing upper diagonal cells";
constexpr char16_t removingDone[] = u"Done removing upper diagonal";
constexpr char16_t restoringStarting[] = u"Restoring upper diagonal of each matrix";
constexpr char16_t restoringCells[] = u"Restoring upper diagonal cells";
constexpr char16_t restoringDone[] = u"Done Restoring Upper Diagonal";

}  // namespace

// The pointers are kept as they are, without a copy of the text, so they must refer to constants
// such as those above.
struct frmCorrtabl::PassTexts {
    const char16_t* starting;
    const char16_t* cells;
    const char16_t* done;
};

// The handlers capture this, which stays valid because the form can be neither copied nor moved.
// They are attached before Form_Load runs, and Form_Load finishes its work before the constructor
// returns, so a form is complete when show() is called.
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
        // The first piece starts from an empty text and so replaces whatever the box held; later
        // pieces read the box back and add to it.
        runtime::Text text = first ? runtime::Text() : Text1.text();
        text += piece.text;
        for (int i = 0; i < piece.lineBreaks; ++i) text += lineBreak;
        Text1.setText(text);
        first = false;
    }
}

void frmCorrtabl::cmdRemove_Click() {
    ui_.setMousePointer(platform::pointer::Busy);
    if (blnPrepared == False) {
        // Starts as False, so an alert that leaves the flag alone counts as a refusal, and the
        // program ends before the host is started.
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
    // Set only after the whole pass has succeeded. If an earlier step raises an error, the flag
    // keeps its value, and after a failed first attempt the next click prepares the host again.
    blnPrepared = True;
    ui_.setMousePointer(platform::pointer::Default);
}

void frmCorrtabl::cmdRestore_Click() {
    ui_.setMousePointer(platform::pointer::Busy);
    // The table has to be found and activated anew, because the previous pass deactivated its item
    // when it finished.
    ActivatePivotTable();
    RestoreUpperDiag();
    window_->setFocus();
    window_->commandButton("cmdRestore").setEnabled(false);
    window_->commandButton("cmdRemove").setEnabled(true);
    blnPrepared = True;
    ui_.setMousePointer(platform::pointer::Default);
}

void frmCorrtabl::cmdExit_Click() {
    // A failing ShutDown is ignored so that the program still ends; without a host object there is
    // nothing to shut down.
    ignoreErrors([&] {
        if (!objKestrumApp.isNothing()) objKestrumApp->ShutDown();
    });
    runtime::endProgram();
}

// ---- Preparation -----------------------------------------------------------------------------

void frmCorrtabl::InitAppDataOutputDoc() {
    runtime::Text directory;
    runtime::Flag longFileNames = False;

    // Each step has its own ignoreErrors, so a failure skips that step alone and the following
    // ones still run. Putting several steps into one block would change this: a window property
    // that cannot be set would then also skip the steps after it.
    ignoreErrors([&] {
        objKestrumApp = automation_.CreateObject(runtime::ascii(common::hostProgId)).as<common::HostApplication>();
    });
    ignoreErrors([&] { ShowStatus(statusOpeningDataFile); });
    ignoreErrors([&] { directory = modRegistry::ReadInstallDirectory(registry_); });
    // A missing or unreadable setting raises an error here, which leaves longFileNames at False
    // and so selects the bank file.
    ignoreErrors([&] { longFileNames = modRegistry::ReadLongFileNames(registry_); });
    ignoreErrors([&] {
        const char16_t* file = runtime::isTrue(longFileNames) ? employeeDataFile : bankDataFile;
        objDataDoc = objKestrumApp->OpenDataFile(directory + file);
    });
    ignoreErrors([&] { objDataDoc->SetWindowState(documentWindowState); });
    // The data document goes to the right of the applet's window and the output document below it,
    // so both positions are computed from where the window stands now.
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
    // Comes last, after both documents have been made visible, so that the applet's window ends up
    // in front of them.
    ignoreErrors([&] { window_->bringToFront(); });
}

// The window's far edge in pixels plus the gap. All reads come first; the division is a true one
// and only its result is turned into a whole number.
std::int32_t frmCorrtabl::RightEdgeInPixels() const {
    // With left 600, width 6120 and 15 twips per pixel: 6720 / 15 = 448, plus the gap of 25 gives
    // 473.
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
    const runtime::Text command = runtime::Text(commandHead) + commandVariables + commandTail;
    objKestrumApp->RunCommands(command, true);
}

// The namespace has to be written out: inside this method the plain name would find the method
// itself.
void frmCorrtabl::KestrumAlert(runtime::Flag& intContinue) { common::KestrumAlert(ui_, intContinue); }

// ---- The table -------------------------------------------------------------------------------

void frmCorrtabl::ActivatePivotTable() {
    objOutputDoc->SetVisible(true);
    objItems = objOutputDoc->Items();
    const std::int16_t count = runtime::toInteger(objItems->Count());
    for (std::int32_t k = 0; k < count; ++k) {
        // The member objItem serves as the loop variable on purpose of later use: the search
        // returns at the first match, and PassOverUpperDiag then deactivates the item it stopped
        // at.
        objItem = objItems->GetItem(k);
        // Both are read for every item, whatever the type turns out to be.
        const std::int32_t type = objItem->ItemType();
        const runtime::Text label = objItem->Label();
        if (type == common::itemTypePivotTable && label == correlationsLabel) {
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

// Hiding and showing share this one loop, so a restore reaches exactly the cells that a removal
// hid.
void frmCorrtabl::PassOverUpperDiag(const PassTexts& texts, bool hidden) {
    ObjectRef<common::DataCells> cells = objPivotTable->GetDataCells();
    ShowStatus(texts.starting);
    const std::int32_t columns = cells->ColumnCount();
    const std::int32_t rows = cells->RowCount();
    ShowStatus(texts.cells);
    // The remainder is the row's place within its matrix, and the diagonal lies in the column of
    // the same number. Row 9 is place 2 of the second matrix, so columns 0 and 1 are left alone
    // and columns 2 to 6 are changed. Row 7 is place 0 and changes completely; row 6 changes only
    // in column 6.
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < columns; ++j)
            if (j >= i % matrixRows) cells->SetCellHidden(i, j, hidden);
    ShowStatus(texts.done);
    // Only after the last cell has been changed, since the cells belong to the table that this
    // item activated.
    objItem->Deactivate();
    cells.release();
}

void frmCorrtabl::ShowStatus(const char16_t* text) { window_->label("lblStatus").setCaption(text); }

}  // namespace tessaly2
