// The COM client against kestrum-host.exe, registered in the test run's Wine prefix (the fixture
// com_host): every operation of the host interface across the process boundary, the server's
// errors as their numbers and descriptions, creation that cannot succeed, and the host's end.
#include "host_session.h"

#include "host_process.h"
#include "platform/win32/com/com_dispatch.h"
#include "platform/win32/com/com_errors.h"
#include "support/text_printing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace platform::com;
using namespace comtest;
using runtime::ErrorCode;
using runtime::ObjectRef;
using runtime::RuntimeError;
using runtime::Text;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The correlation applet's command, as it joins it from its three pieces.
constexpr char16_t appletCommand[] =
    u"CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary"
    u" /PRINT=TWOTAIL NOSIG /MISSING=PAIRWISE .";
// The command names seven variables, and the tests take each block of rows in the table to be this
// many rows deep. The grid is then 3 * 7 = 21 rows by 7 columns, so a change to the command's
// variable list must change this number too.
constexpr std::int32_t variables = 7;

// The table's text alone, with no detail after it. AServerError uses it as the prefix that a
// description from the host must begin with.
Text descriptionOf(ErrorCode code) { return runtime::ascii(runtime::standardError(code).description); }

// Gives an empty string on any failure: the key or value is absent, it is no REG_SZ, or the text
// does not fit the buffer. SetUp tests for that, so the tests can take the folder as present.
std::wstring sampleFolder() {
    wchar_t folder[MAX_PATH];
    // RegGetValueW counts in bytes, not characters, so this is the size of the whole buffer.
    DWORD bytes = sizeof folder;
    const LONG result = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin",
                                     L"Directory", RRF_RT_REG_SZ, nullptr, folder, &bytes);
    // Both branches become a const wchar_t*, from which the returned string copies its text before
    // the local buffer goes out of scope.
    return result == ERROR_SUCCESS ? folder : L"";
}

Text sampleFile() { return textOf(sampleFolder() + L"\\Employee data.sav"); }

// What the correlation applet makes before it hides anything: the sample data open, a new output
// document with the command's output, and that document's "Correlations" table.
struct Correlations {
    ObjectRef<common::DataDocument> data;
    ObjectRef<common::OutputDocument> output;
    ObjectRef<common::OutputItems> items;
    // Stays empty when no item matches, so each test that uses it asserts it first; a dereference
    // would otherwise go through an empty reference.
    ObjectRef<common::OutputItem> table;
};

using Cells = std::set<std::pair<std::int32_t, std::int32_t>>;

// The cells that the applet hides: in each block of rows, the diagonal and all above it.
Cells upperDiagonal(std::int32_t rows, std::int32_t columns) {
    // The row number is reduced to its place within its block. Row 9 gives 9 % 7 = 2, so columns 2
    // to 6 are taken, five cells. A block of seven rows gives 7 + 6 + ... + 1 = 28 cells, and
    // three blocks give 84.
    Cells cells;
    for (std::int32_t row = 0; row < rows; ++row)
        for (std::int32_t column = row % variables; column < columns; ++column) cells.emplace(row, column);
    return cells;
}

// Asks the host about every cell by name through IDispatch, so the answer is the host's own state
// and not something the client remembered from its SetCellHidden calls.
Cells hiddenCells(common::DataCells& cells) {
    const DispatchClient& dispatch = dispatchOf(cells);
    Cells hidden;
    // Both counts are read once before the loops, since each is a call to another process. A grid
    // of 21 by 7 already costs 147 calls for the cells.
    const std::int32_t rows = cells.RowCount();
    const std::int32_t columns = cells.ColumnCount();
    for (std::int32_t row = 0; row < rows; ++row)
        for (std::int32_t column = 0; column < columns; ++column)
            if (flagResult(dispatch.get(L"GetCellHidden", {Variant::integer(row), Variant::integer(column)}), L""))
                hidden.emplace(row, column);
    return hidden;
}

// The host that most tests share, since each start costs about a second.
ObjectRef<common::HostApplication>& sharedApplication() {
    // Empty until the first SetUp fills it. As a function's static it is shared by every suite
    // built on AHost.
    static ObjectRef<common::HostApplication> shared;
    return shared;
}

void endSharedHost() {
    // Hands the client's own reference over together with the order to end the hosts, so that the
    // shared holder does not go on using a host that is being ended.
    endEveryHost(std::move(sharedApplication()));
    // Leaves the holder empty whatever the move did to it. SetUp takes a holder that is not empty
    // as a host that still runs and would skip createHost.
    sharedApplication().release();
}

class AHost : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite, and AServerError inherits it, so that suite too
    // ends its host after its last case and the next suite starts with a new one.
    static void TearDownTestSuite() { endSharedHost(); }
    static ObjectRef<common::HostApplication>& application() { return sharedApplication(); }

    void SetUp() override {
        // Creates the host on the first test of a suite; later tests find the holder filled and go
        // on with the same process, including the documents that earlier tests left open in it.
        if (!application()) {
            // A second client joins a host that is already running, so creating one while an old
            // process lingers could attach the suite to a host with other documents, or to one
            // about to end.
            ASSERT_TRUE(comtest::waitUntilNoHost(10s)) << "a host that an earlier test started still runs";
            application() = createHost();
        }
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to open a
        // path built from an empty folder name.
        ASSERT_FALSE(sampleFolder().empty()) << "the host's registration wrote no Directory value";
    }

    common::HostApplication& host() { return *application(); }

    // Every call adds a document to the shared host, so tests compare with counts taken beforehand
    // instead of assuming a fresh host.
    Correlations runCorrelations() {
        Correlations made;
        // The order matters: the command needs the variables of the open data, and its output goes
        // to the designated output document, which is the one made just before it runs.
        made.data = host().OpenDataFile(sampleFile());
        made.output = host().NewOutputDocument();
        // With true the call returns after the command has run, so the search below sees all of
        // its output.
        host().RunCommands(appletCommand, true);
        made.items = made.output->Items();
        for (std::int32_t index = 0; index < made.items->Count(); ++index) {
            ObjectRef<common::OutputItem> item = made.items->GetItem(index);
            // The type is checked as well as the label, because only a pivot table can be
            // activated; another item might carry the same text.
            if (item->ItemType() == common::itemTypePivotTable && item->Label() == u"Correlations") {
                made.table = item;
                break;
            }
        }
        return made;
    }
};

TEST_F(AHost, PutsTheAppletsCorrelationsIntoTheNewOutputDocument) {
    const ObjectRef<common::DataDocument> data = host().OpenDataFile(sampleFile());
    const ObjectRef<common::OutputDocument> output = host().NewOutputDocument();
    const ObjectRef<common::OutputItems> items = output->Items();
    // Shows that the new document starts empty, so whatever is counted below came from the
    // command.
    EXPECT_EQ(items->Count(), 0);

    host().RunCommands(appletCommand, true);

    // The items object counts the document as it stands at each call.
    ASSERT_GT(items->Count(), 0);
    // Keeps the index with the label, so that a failure on the number of tables prints where each
    // one stands.
    std::vector<std::pair<std::int32_t, Text>> tables;
    for (std::int32_t index = 0; index < items->Count(); ++index) {
        const ObjectRef<common::OutputItem> item = items->GetItem(index);
        if (item->ItemType() == common::itemTypePivotTable) tables.emplace_back(index, item->Label());
    }
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].second, u"Correlations");
}

TEST_F(AHost, HidesAndShowsTheCellsOfAnActivatedTable) {
    Correlations made = runCorrelations();
    ASSERT_TRUE(made.table);
    made.table->SetSelected(true);
    // Activate gives a general object reference, and as<> views it as the table's own interface.
    // The cells fetched from it stay usable until Deactivate.
    const ObjectRef<common::PivotTable> table = made.table->Activate().as<common::PivotTable>();
    const ObjectRef<common::DataCells> cells = table->GetDataCells();
    ASSERT_EQ(cells->RowCount(), 3 * variables);
    ASSERT_EQ(cells->ColumnCount(), variables);
    const Cells upper = upperDiagonal(cells->RowCount(), cells->ColumnCount());
    // Checks the helper itself: 3 * 28 = 84. An empty or short set would make the comparisons
    // below pass while testing little.
    ASSERT_EQ(upper.size(), 84u);

    for (const auto& [row, column] : upper) cells->SetCellHidden(row, column, true);
    // Comparing whole sets finds a cell hidden by mistake as well as one that was missed. Swapped
    // row and column arguments would show here too, since the set is not symmetric.
    EXPECT_EQ(hiddenCells(*cells), upper);
    // Shows the same cells again, so that the next comparison proves that the flag is honoured in
    // both directions.
    for (const auto& [row, column] : upper) cells->SetCellHidden(row, column, false);
    EXPECT_EQ(hiddenCells(*cells), Cells{});
    made.table->Deactivate();
}

TEST_F(AHost, ReadsBackEachPropertyAsItWasSet) {
    Correlations made = runCorrelations();
    ASSERT_TRUE(made.table);
    // Runs the same checks on a data document and an output document through their common base.
    // The pointers are borrowed; the references in made keep the objects alive throughout the
    // loop.
    for (common::Document* document : {static_cast<common::Document*>(&*made.data),
                                       static_cast<common::Document*>(&*made.output)}) {
        // The numbers differ from one property to the next, so a setter wired to the wrong member
        // shows up. The negative Left also checks that the sign survives the crossing.
        document->SetWindowState(2);
        document->SetLeft(-40);
        document->SetTop(25);
        document->SetWidth(900);
        document->SetHeight(400);
        document->SetVisible(true);
        // Reads back by member name through IDispatch, so that each value makes the whole trip to
        // the host and back.
        const DispatchClient& dispatch = dispatchOf(*document);
        EXPECT_EQ(integerResult(dispatch.get(L"WindowState"), L""), 2);
        EXPECT_EQ(integerResult(dispatch.get(L"Left"), L""), -40);
        EXPECT_EQ(integerResult(dispatch.get(L"Top"), L""), 25);
        EXPECT_EQ(integerResult(dispatch.get(L"Width"), L""), 900);
        EXPECT_EQ(integerResult(dispatch.get(L"Height"), L""), 400);
        EXPECT_TRUE(flagResult(dispatch.get(L"Visible"), L""));
    }
    EXPECT_EQ(textResult(dispatchOf(*made.data).get(L"Path"), L""), sampleFile());

    // Tries both values, since a getter with a fixed answer would pass a test of one of them.
    made.table->SetSelected(true);
    EXPECT_TRUE(flagResult(dispatchOf(*made.table).get(L"Selected"), L""));
    made.table->SetSelected(false);
    EXPECT_FALSE(flagResult(dispatchOf(*made.table).get(L"Selected"), L""));

    // Marking another document moves the designation, and with it where output goes.
    const ObjectRef<common::OutputDocument> other = host().NewOutputDocument();
    // The document made on the line above has taken the designation, so this has to win it back
    // for the older one.
    made.output->SetMarked(true);
    EXPECT_TRUE(flagResult(dispatchOf(*made.output).get(L"Marked"), L""));
    EXPECT_FALSE(flagResult(dispatchOf(*other).get(L"Marked"), L""));
    // The older document already holds the output of the first run, so the check is that its count
    // grows, not that it reaches a given number.
    const std::int32_t before = made.items->Count();
    host().RunCommands(appletCommand, true);
    EXPECT_GT(made.items->Count(), before);
    // The later document stays empty, which shows that output follows the mark and not the order
    // in which the documents were made.
    EXPECT_EQ(other->Items()->Count(), 0);
}

TEST_F(AHost, OpensAnOutputFileThatADocumentWasSavedAs) {
    Correlations made = runCorrelations();
    wchar_t folder[MAX_PATH];
    // GetTempPathW returns 0 on failure and otherwise a path that ends in a backslash, so the file
    // name is appended directly. The process id keeps test runs that overlap from sharing a file.
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const Text path =
        textOf(std::wstring(folder) + L"com_host_test_" + std::to_wstring(GetCurrentProcessId()) + L".kno");
    // The host refuses a path that is not full, which the temporary folder's path is.
    dispatchOf(*made.output).call(L"SaveAs", {Variant::text(path)});
    EXPECT_EQ(textResult(dispatchOf(*made.output).get(L"Path"), L""), path);

    const ObjectRef<common::OutputDocument> opened = host().OpenOutputFile(path);
    // Deleted as soon as it has been opened and before the first fatal check below, so a failed
    // assertion leaves no file behind. The comparisons then run on what the host has already read.
    DeleteFileW(wideOf(path).c_str());
    const ObjectRef<common::OutputItems> items = opened->Items();
    // Fatal, because the last index is computed from this count and used on both documents.
    ASSERT_EQ(items->Count(), made.items->Count());
    const std::int32_t last = items->Count() - 1;
    EXPECT_EQ(items->GetItem(last)->Label(), made.items->GetItem(last)->Label());
    EXPECT_EQ(textResult(dispatchOf(*opened).get(L"Path"), L""), path);
}

TEST_F(AHost, RunsCommandsThatAreNotWaitedForBeforeTheNextCall) {
    const ObjectRef<common::DataDocument> data = host().OpenDataFile(sampleFile());
    const ObjectRef<common::OutputDocument> output = host().NewOutputDocument();
    // With false the call may return before the command has run. The waited call that follows must
    // not return ahead of it.
    host().RunCommands(appletCommand, false);
    host().RunCommands(appletCommand, true);
    const ObjectRef<common::OutputItems> items = output->Items();
    std::int32_t tables = 0;
    for (std::int32_t index = 0; index < items->Count(); ++index)
        if (items->GetItem(index)->ItemType() == common::itemTypePivotTable) ++tables;
    // One table from each call. A count of 1 would mean that the first command was dropped, or was
    // still pending when the second call returned.
    EXPECT_EQ(tables, 2);
}

// Runs the checker with the arguments; gives its exit status and its standard output.
std::pair<DWORD, std::string> runChecker(const std::wstring& arguments) {
    // The checker is looked for in the folder of the running test program, so the current
    // directory does not matter.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self);
    // Cuts the file name and keeps the separator: C:\\t\\tests.exe becomes C:\\t\\, to which the
    // checker's name is added.
    program.resize(program.find_last_of(L"\\/") + 1);
    program += L"kestrum-check.exe";
    // Quoted, so that a folder with a space in its name stays one argument. It is a string that
    // can be written to, because CreateProcessW may modify its command line buffer.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // A status of ~0u with a message stands for a failure before the checker ran. The tests expect
    // 0, so the comparison fails and prints the message.
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return {~0u, "CreatePipe failed"};
    // Both ends were created inheritable; the read end stays with this process, since the child
    // has use for the write end alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three standard handles set below would be ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // This copy must be closed before reading. While any write end is open the pipe does not
    // report its end, and the loop below would wait forever after the checker had finished.
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        // The output is drained before the wait for the process. The other way round, a checker
        // that fills the pipe's buffer would block on writing while this side waited for it to
        // exit.
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) output.append(buffer, read);
    }
    CloseHandle(readEnd);
    if (!started) return {~0u, "the checker did not start"};
    // If the process still runs after 30 seconds, GetExitCodeProcess gives STILL_ACTIVE, which is
    // not 0, so the tests' comparison fails.
    WaitForSingleObject(process.hProcess, 30'000);
    DWORD status = ~0u;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {status, output};
}

TEST_F(AHost, ShowsItsStateToASecondClientInAnotherProcess) {
    Correlations made = runCorrelations();
    ASSERT_TRUE(made.table);
    made.output->SetMarked(true);
    const ObjectRef<common::DataCells> cells =
        made.table->Activate().as<common::PivotTable>()->GetDataCells();
    // Built while the cells are hidden, in the order of the set: by row, then by column. The
    // checker's listing must match it line for line, from 0,0 and 0,1 up to 20,6.
    std::string expected;
    for (const auto& [row, column] : upperDiagonal(cells->RowCount(), cells->ColumnCount())) {
        cells->SetCellHidden(row, column, true);
        expected += std::to_string(row) + "," + std::to_string(column) + "\n";
    }
    // Comes before the checker runs, so what the checker reads is state that outlives the
    // activation.
    made.table->Deactivate();

    EXPECT_EQ(runChecker(L"hidden-cells"), std::make_pair(DWORD{0}, expected));
    // The size is 3 * 7 rows and 7 columns.
    EXPECT_EQ(runChecker(L"table-size"), std::make_pair(DWORD{0}, std::string("21 7\n")));
    EXPECT_EQ(runChecker(L"running"), std::make_pair(DWORD{0}, std::string("running\n")));
    // One process after three runs of the checker: they joined the host that was running and
    // started none of their own.
    EXPECT_EQ(comtest::hostProcesses().size(), 1u);
}

TEST_F(AHost, JoinsASecondClientToTheSameDocuments) {
    // A second creation while the shared host runs. The count of processes on the next line shows
    // that it reached the same server.
    const ObjectRef<common::HostApplication> second = createHost();
    EXPECT_EQ(comtest::hostProcesses().size(), 1u);
    const DispatchClient& first = dispatchOf(host());
    // Earlier tests may have left documents in the shared host, so the check is on the difference.
    const std::int32_t before = integerResult(first.get(L"OutputDocumentCount"), L"");
    // The returned reference is dropped at once, yet the document still counts, so an open
    // document does not depend on a client holding it.
    second->NewOutputDocument();
    EXPECT_EQ(integerResult(first.get(L"OutputDocumentCount"), L""), before + 1);
}

// Server errors, each with the number and description that the host raised it with.
struct ServerErrorCase {
    const char* name;
    // Gets the host and a fresh set of objects. A case may close or deactivate them without harm
    // to the next one, which makes its own.
    std::function<void(common::HostApplication&, Correlations&)> call;
    ErrorCode error;
    // An empty string is part of any text, so it leaves only the number and the standard text to
    // be checked.
    const char* detail;  // a part of the description after the table's text
};

class AServerError : public AHost, public ::testing::WithParamInterface<ServerErrorCase> {};

TEST_P(AServerError, ArrivesWithItsNumberAndDescription) {
    Correlations made = runCorrelations();
    ASSERT_TRUE(made.table);
    // All of the preparation stays outside the lambda, so an error from it cannot be taken for the
    // one under test.
    const RuntimeError error = errorOf([&] { GetParam().call(host(), made); });
    EXPECT_EQ(error.number(), numberOf(GetParam().error));
    EXPECT_THAT(runtime::toUtf8(error.description()), StartsWith(runtime::toUtf8(descriptionOf(GetParam().error))));
    EXPECT_THAT(runtime::toUtf8(error.description()), HasSubstr(GetParam().detail));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AServerError,
    ::testing::Values(
        ServerErrorCase{"MissingDataFile",
                        [](common::HostApplication& host, Correlations&) {
                            host.OpenDataFile(u"C:\\no such folder\\Employee data.sav");
                        },
                        ErrorCode::HostBadPath, "no such folder"},
        ServerErrorCase{"RelativeDataFile",
                        [](common::HostApplication& host, Correlations&) { host.OpenDataFile(u"Employee data.sav"); },
                        ErrorCode::HostBadPath, "is not a full path"},
        ServerErrorCase{"OutputFileRelativeToADrivesFolder",
                        [](common::HostApplication& host, Correlations&) { host.OpenOutputFile(u"C:x.kno"); },
                        ErrorCode::HostBadPath, "is not a full path"},
        ServerErrorCase{"RelativeSaveAs",
                        [](common::HostApplication&, Correlations& made) {
                            dispatchOf(*made.output).call(L"SaveAs", {Variant::text(u"..\\x.kno")});
                        },
                        ErrorCode::HostBadPath, "is not a full path"},
        ServerErrorCase{"MoreCommandsThanOneCallRuns",
                        [](common::HostApplication& host, Correlations&) {
                            Text commands;
                            // The bound is inclusive, so this joins 10001 commands, one more than
                            // a call accepts.
                            for (int i = 0; i <= 10000; ++i) commands += u"CORRELATIONS /VARIABLES=educ salary .\n";
                            host.RunCommands(commands, true);
                        },
                        ErrorCode::HostCommandError, "one call runs at most 10000 commands"},
        ServerErrorCase{"ItemPastTheLast",
                        [](common::HostApplication&, Correlations& made) {
                            // Items are numbered from 0, so the count itself is the first index
                            // past the end.
                            made.items->GetItem(made.items->Count());
                        },
                        ErrorCode::HostOutOfRange, ""},
        ServerErrorCase{"CommandTheHostLacks",
                        [](common::HostApplication& host, Correlations&) {
                            host.RunCommands(u"FREQUENCIES /VARIABLES=educ .", true);
                        },
                        ErrorCode::HostCommandError, "FREQUENCIES"},
        ServerErrorCase{"ActivatingAnItemThatIsNoTable",
                        [](common::HostApplication&, Correlations& made) { made.items->GetItem(0)->Activate(); },
                        ErrorCode::HostNotActivated, "not a pivot table"},
        ServerErrorCase{"CellOutsideTheGrid",
                        [](common::HostApplication&, Correlations& made) {
                            // The table's rows run from 0 to 20, so row 21 is the first outside it
                            // while column 0 is valid.
                            made.table->Activate().as<common::PivotTable>()->GetDataCells()->SetCellHidden(21, 0, true);
                        },
                        ErrorCode::HostOutOfRange, ""},
        ServerErrorCase{"CellsOfADeactivatedTable",
                        [](common::HostApplication&, Correlations& made) {
                            // Held past Deactivate on purpose: the reference itself stays good,
                            // and the host must refuse the call made through it.
                            const ObjectRef<common::DataCells> cells =
                                made.table->Activate().as<common::PivotTable>()->GetDataCells();
                            made.table->Deactivate();
                            cells->RowCount();
                        },
                        ErrorCode::HostNoSuchObject, "deactivated"},
        ServerErrorCase{"ItemsOfAClosedDocument",
                        [](common::HostApplication&, Correlations& made) {
                            dispatchOf(*made.output).call(L"Close");
                            // The items object was fetched before its document closed, so this
                            // reaches an object whose document is gone.
                            made.items->Count();
                        },
                        ErrorCode::HostNoSuchObject, "was closed"},
        ServerErrorCase{"UnmarkingTheDesignatedDocument",
                        [](common::HostApplication&, Correlations& made) { made.output->SetMarked(false); },
                        ErrorCode::HostFailed, "cannot be unmarked"},
        ServerErrorCase{"MemberTheObjectLacks",
                        [](common::HostApplication& host, Correlations&) { dispatchOf(host).get(L"Quit"); },
                        ErrorCode::UnsupportedMember, "Quit"},
        ServerErrorCase{"ArgumentOfTheWrongType",
                        [](common::HostApplication&, Correlations& made) {
                            dispatchOf(*made.items).get(L"GetItem", {Variant::text(u"first")});
                        },
                        ErrorCode::TypeMismatch, "GetItem"}),
    [](const ::testing::TestParamInfo<ServerErrorCase>& info) { return std::string(info.param.name); });

// Creating the object where no server can be had.
struct CreationCase {
    const char* name;
    const char16_t* progId;
    // The name of the COM function that failed, which tells a ProgID that is unknown from a server
    // that does not start.
    const char* cause;
};

// A class registered with a server program that does not exist, for as long as it lives.
class MissingServerRegistration {
public:
    // The case ServerProgramMissing repeats this text as char16_t; the two must stay equal, or
    // that case would fail at the ProgID instead.
    static constexpr wchar_t progId[] = L"Kestrum.MissingServer";
    static constexpr wchar_t classId[] = L"{7847DA98-811B-41D9-B001-10DDDB8C6247}";

    MissingServerRegistration() {
        // Both, since Wine shows only the machine's classes in HKEY_CLASSES_ROOT.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            // The ProgID leads to the class id and the class id to the program. With both steps in
            // place the lookup succeeds, and the failure comes from starting the server.
            write(root, std::wstring(L"Software\\Classes\\") + progId + L"\\CLSID", classId);
            write(root, std::wstring(L"Software\\Classes\\CLSID\\") + classId + L"\\LocalServer32",
                  L"\"C:\\no such folder\\kestrum-missing.exe\"");
        }
    }
    // Removes both trees from both roots, also when an assertion fails, so the false class does
    // not stay in the registry.
    ~MissingServerRegistration() {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeW(root, (std::wstring(L"Software\\Classes\\") + progId).c_str());
            RegDeleteTreeW(root, (std::wstring(L"Software\\Classes\\CLSID\\") + classId).c_str());
        }
    }

private:
    static void write(HKEY root, const std::wstring& key, const wchar_t* value) {
        // A null name writes the key's default value, and RegSetKeyValueW creates the key if it is
        // missing. The size is in bytes and includes the terminating null.
        RegSetKeyValueW(root, key.c_str(), nullptr, REG_SZ, value,
                        static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
    }
};

class ACreation : public ::testing::TestWithParam<CreationCase> {};

TEST_P(ACreation, FailsAsCannotCreateObjectWithItsCause) {
    // Must outlive the call to CreateObject. The case with an unregistered ProgID does not depend
    // on it.
    const MissingServerRegistration registration;
    ComAutomation automation;
    const RuntimeError error = errorOf([&] { automation.CreateObject(GetParam().progId); });
    EXPECT_EQ(error.number(), numberOf(ErrorCode::CannotCreateObject));
    EXPECT_THAT(runtime::toUtf8(error.description()), HasSubstr(GetParam().cause));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ACreation,
    ::testing::Values(CreationCase{"ProgIdNotRegistered", u"Kestrum.NotRegistered", "CLSIDFromProgID failed"},
                      CreationCase{"ServerProgramMissing", u"Kestrum.MissingServer", "CoCreateInstance failed"}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

// How the host process ends. Each test starts a host of its own.
class AHostProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared host has to go first, or createHost would join it and its references would
        // keep it from ending as these tests expect.
        endSharedHost();
        ASSERT_TRUE(comtest::waitUntilNoHost(10s));
    }
    void TearDown() override { endEveryHost(); }
};

TEST_F(AHostProcess, EndsOnShutDownAndLeavesHeldObjectsUnavailable) {
    const ObjectRef<common::HostApplication> application = createHost();
    const ObjectRef<common::OutputDocument> output = application->NewOutputDocument();
    application->ShutDown();
    EXPECT_TRUE(comtest::waitUntilNoHost(5s));
    // The reference to the document is still held, but the process behind it has ended, so the
    // call fails with an error instead of starting a new host.
    EXPECT_EQ(errorOf([&] { output->Items(); }).number(), numberOf(ErrorCode::ServerUnavailable));
}

TEST_F(AHostProcess, EndsWhenItsLastObjectIsReleased) {
    ObjectRef<common::HostApplication> application = createHost();
    ObjectRef<common::OutputDocument> output = application->NewOutputDocument();
    // Gives up the application while the document is still held, so that the next check covers a
    // host with one remaining object of another kind.
    application.release();
    EXPECT_EQ(comtest::hostProcesses().size(), 1u) << "it ended while a client still held an object";
    // The last reference. Both variables are not const so that the test can choose the moment of
    // each release.
    output.release();
    EXPECT_TRUE(comtest::waitUntilNoHost(5s));
}

TEST_F(AHostProcess, EndsAfterTheIdleTimeThoughAClientHoldsItsObjects) {
    // Under Wine the server inherits the environment of the client that starts it.
    SetEnvironmentVariableW(L"KESTRUM_HOST_IDLE_SECONDS", L"2");
    const ObjectRef<common::HostApplication> application = createHost();
    // Cleared as soon as the host has started and taken its copy, so that hosts started by later
    // tests do not get the short idle time.
    SetEnvironmentVariableW(L"KESTRUM_HOST_IDLE_SECONDS", nullptr);
    const ObjectRef<common::OutputDocument> output = application->NewOutputDocument();
    // Waits longer than the two idle seconds to leave room for the process to wind down. Both
    // references are held meanwhile, so it is the timer that ends it.
    EXPECT_TRUE(comtest::waitUntilNoHost(8s));
    EXPECT_EQ(errorOf([&] { output->Items(); }).number(), numberOf(ErrorCode::ServerUnavailable));
}

}  // namespace
