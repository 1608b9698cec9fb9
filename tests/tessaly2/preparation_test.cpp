// The set-up of the host and the correlations command.
#include "applet_fixture.h"

#include <functional>

using namespace tessaly2;
using platform::msgbox::Ok;

namespace {

const QString command = QStringLiteral(
    "CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary /PRINT=TWOTAIL NOSIG "
    "/MISSING=PAIRWISE .");

const QStringList dataDocumentSettings{
    "DataDocument.SetWindowState(2)", "DataDocument.SetLeft(473)", "DataDocument.SetWidth(500)",
    "DataDocument.SetTop(0)",         "DataDocument.SetHeight(400)", "DataDocument.SetVisible(True)"};

const QStringList outputDocumentSettings{
    "OutputDocument.SetWindowState(2)", "OutputDocument.SetLeft(0)",      "OutputDocument.SetWidth(900)",
    "OutputDocument.SetTop(225)",       "OutputDocument.SetHeight(400)", "OutputDocument.SetMarked(True)",
    "OutputDocument.SetVisible(True)"};

QStringList setUpCalls(const QString& dataFile) {
    return QStringList{"CreateObject(Kestrum.Application)", "HostApplication.OpenDataFile(" + dataFile + ")"} +
           dataDocumentSettings + QStringList{"HostApplication.NewOutputDocument()"} + outputDocumentSettings;
}

}  // namespace

class AFirstRemoval : public CorrelationAppletTest {};

TEST_F(AFirstRemoval, MakesTheHostCallsInTheirOrder) {
    start();
    ui.answerMessageBox(Ok);
    ASSERT_TRUE(click("cmdRemove"));

    const QStringList expected = setUpCalls("C:\\STATS\\Employee data.sav") +
                                 QStringList{"HostApplication.RunCommands(" + command + ", True)"} + searchCalls() +
                                 QStringList{"PivotTable.GetDataCells()", "DataCells.ColumnCount()", "DataCells.RowCount()"} +
                                 passCalls(21, 7, true) + QStringList{"OutputItem#3.Deactivate()"};
    EXPECT_EQ(host.log(), expected);
    EXPECT_EQ(command.size(), 117);
    EXPECT_EQ(ui.events(), (QStringList{"show frmCorrtabl", "pointer 11", "messagebox Save files before continuing",
                                        "front frmCorrtabl", "focus frmCorrtabl", "pointer 0"}));
    EXPECT_EQ(ui.captions(), (QStringList{"lblStatus: Opening Employee data.sav Data File",
                                          "lblStatus: Creating Output Document",
                                          "lblStatus: Running Correlations Procedure",
                                          "lblStatus: Removing upper diagonal of each matrix",
                                          "lblStatus: Removing upper diagonal cells",
                                          "lblStatus: Done removing upper diagonal"}));
    EXPECT_EQ(host.lastNewOutputDocument->items()[3]->pivotTable()->cells().hiddenCells().size(), 84u);
}

TEST_F(AFirstRemoval, FollowsTheWindowWhereTheUserMovedIt) {
    start();
    ui.window().moveTo(1200, 600, 6120, 2610);
    ui.setTwipsPerPixel(12, 12);
    ui.answerMessageBox(Ok);
    click("cmdRemove");
    EXPECT_TRUE(host.log().contains("DataDocument.SetLeft(635)"));    // (1200 + 6120) / 12 + 25
    EXPECT_TRUE(host.log().contains("OutputDocument.SetTop(292)"));   // (600 + 2610) / 12 + 25 = 292.5, to even
}

// ---- The set-up's failures: each one skips its own step, and the set-up returns normally ----------

struct SetUpFailure {
    const char* name;
    std::function<void(CorrelationAppletTest&, support::RecordingHost&, support::MemoryRegistry&, support::ScriptedUi&)>
        arrange;
    QStringList expectedCalls;
    bool dataDocumentSet;
    bool outputDocumentSet;
};

class ASetUp : public CorrelationAppletTest, public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(ASetUp, GoesOnPastAFailingStep) {
    const SetUpFailure& row = GetParam();
    start();
    row.arrange(*this, host, store, ui);
    form->InitAppDataOutputDoc();  // must return normally

    EXPECT_EQ(host.log(), row.expectedCalls);
    EXPECT_EQ(form->objDataDoc.isNothing(), !row.dataDocumentSet);
    EXPECT_EQ(form->objOutputDoc.isNothing(), !row.outputDocumentSet);
    EXPECT_EQ(ui.captions(), (QStringList{"lblStatus: Opening Employee data.sav Data File",
                                          "lblStatus: Creating Output Document"}));
    EXPECT_EQ(ui.events().back(), "front frmCorrtabl");
}

namespace {

QStringList without(QStringList calls, const QStringList& removed) {
    for (const QString& call : removed) calls.removeOne(call);
    return calls;
}

QStringList withDataFile(const QString& path) {
    QStringList calls = setUpCalls("C:\\STATS\\Employee data.sav");
    calls[1] = "HostApplication.OpenDataFile(" + path + ")";
    return calls;
}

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
         store.setString(hkcu(modRegistry::longFileNamesKey), "LongFileNames", "yes");
     },
     withDataFile("C:\\STATS\\bank.sav"), true, true},
    {"OpenFails",
     [](auto&, auto& host, auto&, auto&) { host.failOn("HostApplication.OpenDataFile", runtime::ErrorCode::HostBadPath); },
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
    ui.answerMessageBox(Ok);
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_EQ(host.log(), QStringList{"CreateObject(Kestrum.Application)"});
    EXPECT_EQ(ui.captions().back(), "lblStatus: Running Correlations Procedure");
    EXPECT_EQ(ui.messageBoxes().back().prompt, "Run-time error '91':\r\n\r\nObject variable not set");
    EXPECT_TRUE(ui.ended());
}

// ---- The registry values ---------------------------------------------------------------------

struct RegistryCase {
    const char* name;
    std::function<void(support::MemoryRegistry&)> arrange;
    QString directory;
    std::optional<runtime::Flag> longFileNames;  // nullopt: the type-mismatch error
};

class TheRegistryModule : public ::testing::TestWithParam<RegistryCase> {
protected:
    support::MemoryRegistry store;
    platform::Registry registry{store};
};

namespace {

const QString directoryKey = hkcu(modRegistry::installDirectoryKey);
const QString setupKey = hkcu(modRegistry::longFileNamesKey);

void setRaw(support::MemoryRegistry& store, const QString& key, const char* name, const QByteArray& ansi,
            bool withZero) {
    QByteArray data = platform::registryString(QString::fromUtf8(ansi));
    if (!withZero) data.chop(2);
    store.setValue(key, name, {platform::REG_SZ, data});
}

auto directory(QByteArray text, bool withZero = true) {
    return [=](support::MemoryRegistry& store) { setRaw(store, directoryKey, "Directory", text, withZero); };
}
auto longFileNames(QByteArray text, bool withZero = true) {
    return [=](support::MemoryRegistry& store) { setRaw(store, setupKey, "LongFileNames", text, withZero); };
}

const RegistryCase registryCases[] = {
    {"DirectoryWithItsZero", directory("C:\\STATS"), "C:\\STATS", std::nullopt},
    {"DirectoryWithoutItsZeroKeepsItsLastCharacter", directory("C:\\STATS", false), "C:\\STATS", std::nullopt},
    {"DirectoryWithATrailingBackslash", directory("C:\\STATS\\"), "C:\\STATS\\", std::nullopt},
    {"DirectoryBlanksLeadingGoTrailingStay", directory("  C:\\STATS  "), "C:\\STATS  ", std::nullopt},
    {"DirectoryOfBlanksWithoutZero", directory("   ", false), "", std::nullopt},
    {"DirectoryKeyMissing", [](auto&) {}, "", std::nullopt},
    {"DirectoryValueMissing", [](auto& store) { store.createKey(directoryKey); }, "", std::nullopt},
    {"DirectoryOfSizeZero", [](auto& store) { store.setValue(directoryKey, "Directory", {platform::REG_SZ, {}}); }, "",
     std::nullopt},
    {"DirectoryLongerThanTheBuffer", directory(QByteArray(300, 'd').prepend("C:\\")),
     "C:\\" + QString(300, 'd'), std::nullopt},
    {"DirectoryWithNonAsciiCharacters", directory("C:\\Datenbestände\\Übersicht"), "C:\\Datenbestände\\Übersicht",
     std::nullopt},
    {"LongFileNamesOne", longFileNames("1"), "", runtime::True},
    {"LongFileNamesMinusOne", longFileNames("-1"), "", runtime::True},
    {"LongFileNamesTrueInAnyCase", longFileNames("tRuE"), "", runtime::True},
    {"LongFileNamesZero", longFileNames("0"), "", runtime::False},
    {"LongFileNamesFalse", longFileNames("FALSE"), "", runtime::False},
    {"LongFileNamesAnotherWord", longFileNames("yes"), "", std::nullopt},
    {"LongFileNamesEmpty", longFileNames(""), "", std::nullopt},
    {"LongFileNamesWithoutItsZero", longFileNames("1", false), "", runtime::True},
    {"LongFileNamesValueMissing", [](auto& store) { store.createKey(setupKey); }, "", std::nullopt},
};

}  // namespace

TEST_P(TheRegistryModule, ReadsTheValue) {
    const RegistryCase& row = GetParam();
    row.arrange(store);
    EXPECT_EQ(modRegistry::ReadInstallDirectory(registry), row.directory);
    if (row.longFileNames) {
        EXPECT_EQ(modRegistry::ReadLongFileNames(registry), *row.longFileNames);
    } else {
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
    store.setString(setupKey, "LongFileNames", "maybe");
    platform::Registry registry(store);
    modRegistry::ReadInstallDirectory(registry);
    EXPECT_THROW(modRegistry::ReadLongFileNames(registry), runtime::RuntimeError);
    // The handles given out so far are closed: closing them again fails.
    for (platform::HKEY handle = 0x100; handle < 0x102; ++handle)
        EXPECT_EQ(registry.RegCloseKey(handle), platform::ERROR_INVALID_HANDLE);
}
