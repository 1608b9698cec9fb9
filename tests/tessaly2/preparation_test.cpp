// The set-up of the host and the correlations command.
#include "applet_fixture.h"

#include <algorithm>
#include <functional>
#include <string>

using namespace tessaly2;
using platform::msgbox::Ok;

namespace {

// Two adjacent literals form one text, so the blank that ends the first is part of the command.
// The first removal test checks the total length of 117.
const std::string command =
    "CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary /PRINT=TWOTAIL NOSIG "
    "/MISSING=PAIRWISE .";

// These lines are compared in order, so the sequence of the settings matters as much as their
// values. The left edge follows from the window's design place at 15 twips per pixel: (600 + 6120)
// / 15 + 25 = 473.
const Lines dataDocumentSettings{
    "DataDocument.SetWindowState(2)", "DataDocument.SetLeft(473)", "DataDocument.SetWidth(500)",
    "DataDocument.SetTop(0)",         "DataDocument.SetHeight(400)", "DataDocument.SetVisible(True)"};

// The top edge is (390 + 2610) / 15 + 25 = 225, again from the design place.
const Lines outputDocumentSettings{
    "OutputDocument.SetWindowState(2)", "OutputDocument.SetLeft(0)",      "OutputDocument.SetWidth(900)",
    "OutputDocument.SetTop(225)",       "OutputDocument.SetHeight(400)", "OutputDocument.SetMarked(True)",
    "OutputDocument.SetVisible(True)"};

// The full host log of a set-up in which nothing fails: 16 lines. The OpenDataFile line must stay
// at index 1, where withDataFile replaces it.
Lines setUpCalls(const std::string& dataFile) {
    return Lines{"CreateObject(Kestrum.Application)", "HostApplication.OpenDataFile(" + dataFile + ")"} +
           dataDocumentSettings + Lines{"HostApplication.NewOutputDocument()"} + outputDocumentSettings;
}

// The key paths are written out here instead of being built from the modRegistry constants, so a
// changed constant makes the timeline test fail.
const std::string directoryKeyLine = "HKEY_CURRENT_USER\\Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin";
const std::string setupKeyLine = "HKEY_CURRENT_USER\\Software\\Kestrum\\Kestrum for Windows\\7.0\\Setup";

}  // namespace

// Adds nothing to the fixture but the suite's name; each test still gets fresh backends and its
// own applet.
class AFirstRemoval : public CorrelationAppletTest {};

TEST_F(AFirstRemoval, MakesTheHostCallsInTheirOrder) {
    start();
    // One answer is queued, so the removal must show exactly one message box: a second would fail
    // for want of an answer, and none would leave this one unused.
    ui.answerMessageBox(Ok);
    ASSERT_TRUE(click("cmdRemove"));

    // The host log holds no status texts or registry reads, so the set-up, the command, the search
    // and the pass follow one another directly here.
    const Lines expected = setUpCalls("C:\\STATS\\Employee data.sav") +
                           Lines{"HostApplication.RunCommands(" + command + ", True)"} + searchCalls() +
                           Lines{"PivotTable.GetDataCells()", "DataCells.ColumnCount()", "DataCells.RowCount()"} +
                           passCalls(21, 7, true) + Lines{"OutputItem#3.Deactivate()"};
    EXPECT_EQ(host.log(), expected);
    EXPECT_EQ(command.size(), 117u);
    // The pointer changes before the question is shown and is restored as the very last event,
    // after the window has the focus again.
    EXPECT_EQ(ui.events(), (Lines{"show frmCorrtabl", "pointer 11", "messagebox Save files before continuing",
                                  "front frmCorrtabl", "focus frmCorrtabl", "pointer 0"}));
    EXPECT_EQ(ui.captions(), (Lines{"lblStatus: Opening Employee data.sav Data File",
                                          "lblStatus: Creating Output Document",
                                          "lblStatus: Running Correlations Procedure",
                                          "lblStatus: Removing upper diagonal of each matrix",
                                          "lblStatus: Removing upper diagonal cells",
                                          "lblStatus: Done removing upper diagonal"}));
    // These checks are ASSERTs because the lines after them dereference the results; pivotTable()
    // gives null for an item that is not a table.
    ASSERT_NE(host.lastNewOutputDocument, nullptr);
    ASSERT_EQ(host.lastNewOutputDocument->items().size(), 4u);
    ASSERT_NE(host.lastNewOutputDocument->items()[3]->pivotTable(), nullptr);
    // Three blocks of seven rows hide 7 + 6 + 5 + 4 + 3 + 2 + 1 = 28 cells each, so 84 in all. The
    // cells are kept in a set, where a cell hidden twice would count once.
    EXPECT_EQ(host.lastNewOutputDocument->items()[3]->pivotTable()->cells().hiddenCells().size(), 84u);
}

// The status texts stand between the steps they report: the first after the host object is made
// and before the registry is read, the second between the two documents, the third before the
// command; the question comes before anything starts.
TEST_F(AFirstRemoval, InterleavesItsStatusTextsWithTheHostCallsAndTheRegistryReads) {
    start();
    ui.answerMessageBox(Ok);
    ASSERT_TRUE(click("cmdRemove"));

    // The same run as in the test above, seen through the shared timeline. The separate records
    // cannot show, for example, that the table's cells are fetched before the status text about
    // the matrices, or that the item is deactivated before the window gets the focus.
    const Lines expected =
        Lines{"show frmCorrtabl", "pointer 11", "messagebox Save files before continuing",
              "CreateObject(Kestrum.Application)", "lblStatus: Opening Employee data.sav Data File",
              "RegistryStore.keyExists(" + directoryKeyLine + ")",
              "RegistryStore.value(" + directoryKeyLine + ", Directory)",
              "RegistryStore.keyExists(" + setupKeyLine + ")",
              "RegistryStore.value(" + setupKeyLine + ", LongFileNames)",
              "HostApplication.OpenDataFile(C:\\STATS\\Employee data.sav)"} +
        dataDocumentSettings + Lines{"lblStatus: Creating Output Document", "HostApplication.NewOutputDocument()"} +
        outputDocumentSettings +
        Lines{"front frmCorrtabl", "lblStatus: Running Correlations Procedure",
              "HostApplication.RunCommands(" + command + ", True)"} +
        searchCalls() +
        Lines{"PivotTable.GetDataCells()", "lblStatus: Removing upper diagonal of each matrix",
              "DataCells.ColumnCount()", "DataCells.RowCount()", "lblStatus: Removing upper diagonal cells"} +
        passCalls(21, 7, true) +
        Lines{"lblStatus: Done removing upper diagonal", "OutputItem#3.Deactivate()", "focus frmCorrtabl", "pointer 0"};
    EXPECT_EQ(timeline, expected);
}

TEST_F(AFirstRemoval, FollowsTheWindowWhereTheUserMovedIt) {
    start();
    // The window exists only after start(), and the move must come before the click, since the
    // set-up reads the place when it positions the documents.
    ui.window().moveTo(1200, 600, 6120, 2610);
    ui.setTwipsPerPixel(12, 12);
    ui.answerMessageBox(Ok);
    click("cmdRemove");
    EXPECT_TRUE(host.log().contains("DataDocument.SetLeft(635)"));    // (1200 + 6120) / 12 + 25
    EXPECT_TRUE(host.log().contains("OutputDocument.SetTop(292)"));   // (600 + 2610) / 12 + 25 = 292.5, to even
}

// ---- The document windows' edges, from the applet window's place and the screen's ratios ---------

struct EdgeCase {
    const char* name;
    float left, top, width, height;  // the applet window, twips
    float twipsPerPixelX, twipsPerPixelY;
    int dataDocumentLeft;  // pixels
    int outputDocumentTop;
};
// GoogleTest finds this by argument-dependent lookup and shows the row's name in messages; without
// it, it would fall back to dumping the struct's bytes.
void PrintTo(const EdgeCase& row, std::ostream* out) { *out << row.name; }

// WithParamInterface adds the parameter without a second ::testing::Test base, which the applet
// fixture already brings.
class ADocumentEdge : public CorrelationAppletTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ADocumentEdge, PlacesTheDataDocumentRightOfTheWindowAndTheOutputDocumentBelowIt) {
    const EdgeCase& row = GetParam();
    start();
    ui.window().moveTo(row.left, row.top, row.width, row.height);
    ui.setTwipsPerPixel(row.twipsPerPixelX, row.twipsPerPixelY);
    // Called directly instead of through the button, so there is no question to answer and no
    // command or search in the log.
    form->InitAppDataOutputDoc();

    const std::string dataLeft = std::to_string(row.dataDocumentLeft);
    const std::string outputTop = std::to_string(row.outputDocumentTop);
    // Both documents are checked on each axis: the computed edge moves with the window, while the
    // output document's left and the data document's top stay at 0.
    EXPECT_EQ(host.log().filter(".SetLeft("),
              (Lines{"DataDocument.SetLeft(" + dataLeft + ")", "OutputDocument.SetLeft(0)"}));
    EXPECT_EQ(host.log().filter(".SetTop("),
              (Lines{"DataDocument.SetTop(0)", "OutputDocument.SetTop(" + outputTop + ")"}));
}

// Expected pixels worked out by hand: (place + extent) / ratio + 25, halves to the even neighbour.
const EdgeCase edgeCases[] = {
    {"DesignPlaceAtFifteenTwipsPerPixel", 600, 390, 6120, 2610, 15, 15, 473, 225},
    {"DesignPlaceAtTwelveTwipsPerPixel", 600, 390, 6120, 2610, 12, 12, 585, 275},
    {"DesignPlaceAtSevenAndAHalfTwipsPerPixel", 600, 390, 6120, 2610, 7.5f, 7.5f, 921, 425},
    {"EachAxisWithItsOwnRatio", 600, 390, 6120, 2610, 15, 12, 473, 275},
    // 90 / 12 + 25 = 32.5 gives 32; 102 / 12 + 25 = 33.5 gives 34.
    {"HalfPixelDownToEvenOnTheLeftUpToEvenOnTheTop", 30, 30, 60, 72, 12, 12, 32, 34},
    {"HalfPixelUpToEvenOnTheLeftDownToEvenOnTheTop", 30, 30, 72, 60, 12, 12, 34, 32},
    // 106 / 12 + 25 = 33.83 gives 34; 100 / 12 + 25 = 33.33 gives 33.
    {"FractionsAboveAndBelowAHalf", 40, 40, 66, 60, 12, 12, 34, 33},
    // 6727.5 / 15 + 25 = 473.5 gives 474; 2992.5 / 15 + 25 = 224.5 gives 224.
    {"WindowPlaceInFractionsOfATwip", 607.5f, 382.5f, 6120, 2610, 15, 15, 474, 224},
};

// The row names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(PlacesAndRatios, ADocumentEdge, ::testing::ValuesIn(edgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The set-up's failures: each one skips its own step, and the set-up returns normally ----------

struct SetUpFailure {
    const char* name;
    // Breaks one thing before the set-up runs. The backends are passed in because they are
    // protected members of the fixture, out of reach for a lambda in a table.
    std::function<void(CorrelationAppletTest&, support::RecordingHost&, support::MemoryRegistry&, support::ScriptedUi&)>
        arrange;
    // Includes the failing call itself when it reached the host, as the log takes a call before
    // failing it.
    Lines expectedCalls;
    // Whether the form holds the document afterwards. A document whose settings partly failed
    // still counts as set.
    bool dataDocumentSet;
    bool outputDocumentSet;
};

class ASetUp : public CorrelationAppletTest, public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(ASetUp, GoesOnPastAFailingStep) {
    const SetUpFailure& row = GetParam();
    start();
    // Comes after start(), so the form is already created and shown when the failure is put in
    // place.
    row.arrange(*this, host, store, ui);
    form->InitAppDataOutputDoc();  // must return normally

    EXPECT_EQ(host.log(), row.expectedCalls);
    EXPECT_EQ(form->objDataDoc.isNothing(), !row.dataDocumentSet);
    EXPECT_EQ(form->objOutputDoc.isNothing(), !row.outputDocumentSet);
    // The same two texts are expected in every row, even with no host: a failed step does not keep
    // the next one from being announced.
    EXPECT_EQ(ui.captions(), (Lines{"lblStatus: Opening Employee data.sav Data File",
                                    "lblStatus: Creating Output Document"}));
    // However many steps failed, the set-up ends by bringing the applet window to the front.
    EXPECT_EQ(ui.events().last(), "front frmCorrtabl");
}

namespace {

// Removes the first match for each given line and leaves the order of the rest alone. A line that
// is not found is passed over, so a misspelt one stays in the expectation and the comparison
// fails. Taking the six data document settings out of the 16 set-up lines leaves 10.
Lines without(Lines calls, const Lines& removed) {
    for (const std::string& call : removed) {
        const auto found = std::find(calls.begin(), calls.end(), call);
        if (found != calls.end()) calls.erase(found);
    }
    return calls;
}

Lines withDataFile(const std::string& path) {
    Lines calls = setUpCalls("C:\\STATS\\Employee data.sav");
    calls[1] = "HostApplication.OpenDataFile(" + path + ")";
    return calls;
}

// Filled at program start by functions that read the two settings lists, so those must stay
// defined above: globals of one file are initialised in the order of their definitions. Without
// the directory key the path starts at the backslash, because the directory reads as empty.
// EdgeFails loses just the SetLeft line, as its value cannot be computed and the call is never
// made, whereas ASettingFails keeps all 16 lines because the failing SetWidth was made.
const SetUpFailure setUpFailures[] = {
    {"NoHost",
     [](auto&, auto& host, auto&, auto&) { host.failOn("CreateObject", runtime::ErrorCode::CannotCreateObject); },
     {"CreateObject(Kestrum.Application)"}, false, false},
    {"NoDirectoryKey",
     [](auto&, auto&, auto& store, auto&) { store.deleteKey(hkcu(modRegistry::installDirectoryKey)); },
     withDataFile("\\Employee data.sav"), true, true},
    {"NoLongFileNamesKey",
     [](auto&, auto&, auto& store, auto&) { store.deleteKey(hkcu(modRegistry::longFileNamesKey)); },
     withDataFile("C:\\STATS\\bank.sav"), true, true},
    {"LongFileNamesNotATruthValue",
     [](auto&, auto&, auto& store, auto&) {
         // The value exists but is neither a number nor a truth word, so reading it raises the
         // type-mismatch error; the set-up then opens bank.sav, just as it does when the key is
         // missing.
         store.setString(hkcu(modRegistry::longFileNamesKey), u"LongFileNames", u"yes");
     },
     withDataFile("C:\\STATS\\bank.sav"), true, true},
    {"OpenFails",
     [](auto&, auto& host, auto&, auto&) {
         // The refused opening stays in the log and the six settings after it disappear, while the
         // output document is still created and set up in full.
         host.failOn("HostApplication.OpenDataFile", runtime::ErrorCode::HostBadPath);
     },
     without(setUpCalls("C:\\STATS\\Employee data.sav"), dataDocumentSettings), false, true},
    {"EdgeFails",
     [](auto&, auto&, auto&, auto& ui) { ui.setTwipsPerPixel(0, 15); },  // the division overflows the conversion
     without(setUpCalls("C:\\STATS\\Employee data.sav"), {"DataDocument.SetLeft(473)"}), true, true},
    {"ASettingFails",
     [](auto&, auto& host, auto&, auto&) { host.failOn("DataDocument.SetWidth"); },
     setUpCalls("C:\\STATS\\Employee data.sav"), true, true},
    {"NewOutputDocumentFails",
     [](auto&, auto& host, auto&, auto&) { host.failOn("HostApplication.NewOutputDocument"); },
     without(setUpCalls("C:\\STATS\\Employee data.sav"), outputDocumentSettings), true, false},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Failures, ASetUp, ::testing::ValuesIn(setUpFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AFirstRemoval, WithNoHostFailsAtTheCommandAndEndsTheProgram) {
    start();
    host.failOn("CreateObject", runtime::ErrorCode::CannotCreateObject);
    // The first answer is for the question about saving files, the second for the run-time error
    // box that ends the program.
    ui.answerMessageBox(Ok);
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    // The set-up carries on without a host object, so the failure surfaces later, at the command,
    // and no further host call is logged.
    EXPECT_EQ(host.log(), Lines{"CreateObject(Kestrum.Application)"});
    EXPECT_EQ(ui.captions().last(), "lblStatus: Running Correlations Procedure");
    EXPECT_EQ(ui.lastMessageBox().prompt, u"Run-time error '91':\r\n\r\nObject variable not set");
    EXPECT_TRUE(ui.ended());
}

// ---- The registry values ---------------------------------------------------------------------

struct RegistryCase {
    const char* name;
    std::function<void(support::MemoryRegistry&)> arrange;
    // Both expectations are checked for each row. A row that arranges only the long-names value
    // therefore expects an empty directory, and one that arranges only the directory expects the
    // type-mismatch error.
    Text directory;
    std::optional<runtime::Flag> longFileNames;  // nullopt: the type-mismatch error
};

class TheRegistryModule : public ::testing::TestWithParam<RegistryCase> {
protected:
    // Declared before the registry that is built from it, because members are initialised in the
    // order of their declaration.
    support::MemoryRegistry store;
    platform::StoreRegistry registry{store};
};

namespace {

const Text directoryKey = hkcu(modRegistry::installDirectoryKey);
const Text setupKey = hkcu(modRegistry::longFileNamesKey);

// Stores a REG_SZ value with or without its closing zero. Despite its name, `ansi` is decoded as
// UTF-8, which the row with umlauts relies on.
void setRaw(support::MemoryRegistry& store, const Text& key, const Text& name, const std::string& ansi,
            bool withZero) {
    platform::Bytes data = platform::registryString(runtime::fromUtf8(ansi));
    // The closing zero is one UTF-16 unit, so two bytes are cut off.
    if (!withZero) data.resize(data.size() - 2);
    store.setValue(key, name, {platform::REG_SZ, data});
}

auto directory(std::string text, bool withZero = true) {
    // Captures by copy, since the returned function runs long after this call's parameters are
    // gone.
    return [=](support::MemoryRegistry& store) { setRaw(store, directoryKey, u"Directory", text, withZero); };
}
auto longFileNames(std::string text, bool withZero = true) {
    return [=](support::MemoryRegistry& store) { setRaw(store, setupKey, u"LongFileNames", text, withZero); };
}

// The directory rows fix how the text is trimmed: "  C:\STATS  " loses its two leading blanks and
// keeps the trailing ones, so 12 characters become 10, and a value stored without its zero must
// not lose its last real character. The long path has 303 characters and must come back whole. For
// the long-names value, 1 and -1 are true, 0 is false, the words count in any case, and an empty
// or other text raises the error.
const RegistryCase registryCases[] = {
    {"DirectoryWithItsZero", directory("C:\\STATS"), u"C:\\STATS", std::nullopt},
    {"DirectoryWithoutItsZeroKeepsItsLastCharacter", directory("C:\\STATS", false), u"C:\\STATS", std::nullopt},
    {"DirectoryWithATrailingBackslash", directory("C:\\STATS\\"), u"C:\\STATS\\", std::nullopt},
    {"DirectoryBlanksLeadingGoTrailingStay", directory("  C:\\STATS  "), u"C:\\STATS  ", std::nullopt},
    {"DirectoryOfBlanksWithoutZero", directory("   ", false), u"", std::nullopt},
    {"DirectoryKeyMissing", [](auto&) {}, u"", std::nullopt},
    {"DirectoryValueMissing", [](auto& store) { store.createKey(directoryKey); }, u"", std::nullopt},
    {"DirectoryOfSizeZero", [](auto& store) { store.setValue(directoryKey, u"Directory", {platform::REG_SZ, {}}); },
     u"", std::nullopt},
    {"DirectoryLongerThanTheBuffer", directory("C:\\" + std::string(300, 'd')),
     u"C:\\" + Text(300, u'd'), std::nullopt},
    {"DirectoryWithNonAsciiCharacters", directory("C:\\Datenbestände\\Übersicht"), u"C:\\Datenbestände\\Übersicht",
     std::nullopt},
    {"LongFileNamesOne", longFileNames("1"), u"", runtime::True},
    {"LongFileNamesMinusOne", longFileNames("-1"), u"", runtime::True},
    {"LongFileNamesTrueInAnyCase", longFileNames("tRuE"), u"", runtime::True},
    {"LongFileNamesZero", longFileNames("0"), u"", runtime::False},
    {"LongFileNamesFalse", longFileNames("FALSE"), u"", runtime::False},
    {"LongFileNamesAnotherWord", longFileNames("yes"), u"", std::nullopt},
    {"LongFileNamesEmpty", longFileNames(""), u"", std::nullopt},
    {"LongFileNamesWithoutItsZero", longFileNames("1", false), u"", runtime::True},
    {"LongFileNamesValueMissing", [](auto& store) { store.createKey(setupKey); }, u"", std::nullopt},
};

}  // namespace

TEST_P(TheRegistryModule, ReadsTheValue) {
    const RegistryCase& row = GetParam();
    row.arrange(store);
    EXPECT_EQ(modRegistry::ReadInstallDirectory(registry), row.directory);
    if (row.longFileNames) {
        EXPECT_EQ(modRegistry::ReadLongFileNames(registry), *row.longFileNames);
    } else {
        // EXPECT_THROW would check the type alone; catching the error here lets the test check its
        // number as well. An exception of another type escapes and fails the test.
        try {
            modRegistry::ReadLongFileNames(registry);
            ADD_FAILURE() << "expected the type-mismatch error";
        } catch (const runtime::RuntimeError& error) {
            EXPECT_EQ(error.number(), 13);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Values, TheRegistryModule, ::testing::ValuesIn(registryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TheRegistryFunctions, CloseEveryKeyTheyOpen) {
    support::MemoryRegistry store;
    store.createKey(directoryKey);  // the value is missing: the query fails after the key opened
    // Here the value is found but cannot be converted, so this read fails at a later point than
    // the one above.
    store.setString(setupKey, u"LongFileNames", u"maybe");
    platform::StoreRegistry registry(store);
    // A missing value gives an empty text instead of an error, so this call returns normally.
    modRegistry::ReadInstallDirectory(registry);
    // This read leaves by an exception, and its key must be closed on that path too.
    EXPECT_THROW(modRegistry::ReadLongFileNames(registry), runtime::RuntimeError);
    // The handles given out so far are closed: closing them again fails.
    for (platform::HKEY handle = 0x100; handle < 0x102; ++handle)
        EXPECT_EQ(registry.RegCloseKey(handle), platform::ERROR_INVALID_HANDLE);
}
