// The host process on a private bus, as the bus carries it: the objects and their paths for as
// long as they live, properties read back, errors by name, the deferred commands, and the start
// and end of the process.
#include "host_calls.h"

#include "runtime/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <variant>

namespace servicetest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The command names seven variables; the table has one column for each and three rows for each, 3
// * 7 = 21. RunsCommandsInTheOrderTheyWereSent uses the same rule for two variables, 3 * 2 = 6.
constexpr int gridRows = 21;
constexpr int gridColumns = 7;

std::set<std::string> pathsOf(const ManagedObjects& objects) {
    std::set<std::string> paths;
    for (const auto& [path, interfaces] : objects) paths.insert(path);
    return paths;
}

// True only if the object is listed and carries this interface; a path that is not listed gives
// false.
bool exports(const ManagedObjects& objects, const std::string& path, const std::string& interface) {
    const auto found = objects.find(sdbus::ObjectPath(path));
    return found != objects.end() && found->second.count(interface) == 1;
}

std::string busErrorName(runtime::ErrorCode code) {
    return std::string("org.kestrum.Host1.Error.") + runtime::standardError(code).name;
}

// Paths and lifetimes.

TEST_F(AHost, ExportsEachObjectBelowThePathOfItsParent) {
    // The order of these calls fixes the paths checked below: data and output documents are
    // numbered apart, each from 1, in the order they are made.
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    const std::string data = host.call<sdbus::ObjectPath>(root, applicationInterface, "OpenDataFile", sample);
    const std::string output = host.call<sdbus::ObjectPath>(root, applicationInterface, "NewOutputDocument");
    const std::string second = host.call<sdbus::ObjectPath>(root, applicationInterface, "NewOutputDocument");
    // A new output document becomes the one that commands write to, so `second` has taken that
    // place. Marking the first again brings the correlations there, where Items and GetItem look
    // for them.
    host.set(output, outputDocumentInterface, "Marked", true);
    host.invoke(root, applicationInterface, "RunCommands", std::string(correlations), true);
    const std::string items = host.call<sdbus::ObjectPath>(output, outputDocumentInterface, "Items");
    const std::string item = host.call<sdbus::ObjectPath>(items, itemsInterface, "GetItem", tableItem);
    const std::string table = host.call<sdbus::ObjectPath>(item, itemInterface, "Activate");
    const std::string cells = host.call<sdbus::ObjectPath>(table, tableInterface, "GetDataCells");

    EXPECT_EQ(data, "/org/kestrum/Host1/data/1");
    EXPECT_EQ(output, "/org/kestrum/Host1/output/1");
    EXPECT_EQ(second, "/org/kestrum/Host1/output/2");
    EXPECT_EQ(items, "/org/kestrum/Host1/output/1/items");
    EXPECT_EQ(item, "/org/kestrum/Host1/output/1/items/3");
    EXPECT_EQ(table, "/org/kestrum/Host1/output/1/items/3/table");
    EXPECT_EQ(cells, "/org/kestrum/Host1/output/1/items/3/table/cells");

    // One listing serves all checks, taken after each object has been asked for.
    const ManagedObjects objects = host.managedObjects();
    EXPECT_TRUE(exports(objects, data, dataDocumentInterface));
    EXPECT_TRUE(exports(objects, output, outputDocumentInterface));
    EXPECT_TRUE(exports(objects, second, outputDocumentInterface));
    EXPECT_TRUE(exports(objects, items, itemsInterface));
    EXPECT_TRUE(exports(objects, item, itemInterface));
    EXPECT_TRUE(exports(objects, table, tableInterface));
    EXPECT_TRUE(exports(objects, cells, cellsInterface));
    // Items stand on the bus once asked for, not before: a long document costs no objects up front.
    EXPECT_EQ(objects.count(sdbus::ObjectPath(items + "/0")), 0u);
    // The count covers all four items although only item 3 has an object on the bus.
    EXPECT_EQ(host.get<std::int32_t>(items, itemsInterface, "Count"), itemsOfOneRun);
}

// Deactivate takes away the table and the cells below it, but the item stays, so that it can be
// activated again at the same path.
TEST_F(AHost, DropsTheTableAndItsCellsOnDeactivate) {
    const std::string cells = host.activateTable(host.prepare());
    const std::string item = "/org/kestrum/Host1/output/1/items/3";
    host.invoke(item, itemInterface, "Deactivate");

    const std::set<std::string> paths = pathsOf(host.managedObjects());
    EXPECT_EQ(paths.count(item), 1u);
    EXPECT_EQ(paths.count(item + "/table"), 0u);
    EXPECT_EQ(paths.count(cells), 0u);
    // The path is simply gone, so the answer is D-Bus's own error for an unknown object and not
    // one of the host's names.
    const auto error = errorOf([&] { host.get<std::int32_t>(cells, cellsInterface, "RowCount"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->getName(), "org.freedesktop.DBus.Error.UnknownObject");

    // Activated again, the table stands at its path once more.
    EXPECT_EQ(host.call<sdbus::ObjectPath>(item, itemInterface, "Activate"), item + "/table");
}

// Close() leaves the bus at once or, since it runs inside the closed object's own handler, as
// soon as its reply has gone; until then the object answers NoSuchObject. The applets' client
// raises both as NoSuchObject.
bool isGoneError(const std::optional<sdbus::Error>& error) {
    return error && (error->getName() == "org.freedesktop.DBus.Error.UnknownObject" ||
                     error->getName() == busErrorName(runtime::ErrorCode::HostNoSuchObject));
}

// A host without windows: with them, Close() waits for windows that let a closed document go.
class AHostWithoutWindows : public AHost {
protected:
    // Started by hand, because a host started by the bus would not get these settings; the three
    // variables are set to empty. The wait comes before the first call, which could otherwise have
    // the bus start a second host.
    void SetUp() override {
        started = bus.startHost({}, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="});
        ASSERT_TRUE(bus.waitForHost());
    }
    std::unique_ptr<testbus::HostProcess> started;
};

TEST_F(AHostWithoutWindows, TakesAClosedDocumentAndEverythingBelowItOffTheBus) {
    const std::string output = host.prepare();
    const std::string cells = host.activateTable(output);
    const std::string data = "/org/kestrum/Host1/data/1";
    host.invoke(output, outputDocumentInterface, "Close");
    host.invoke(data, dataDocumentInterface, "Close");

    // The slash keeps neighbours apart: output/10 begins with output/1 but is not below it.
    const auto below = [](const std::string& path, const std::string& document) {
        return path == document || path.rfind(document + "/", 0) == 0;
    };
    // The listing is asked for again on each round, since the objects may leave the bus only after
    // the replies to Close have come.
    EXPECT_TRUE(host.handleUntil([&] {
        const std::set<std::string> paths = pathsOf(host.managedObjects());
        return std::none_of(paths.begin(), paths.end(),
                            [&](const std::string& path) { return below(path, output) || below(path, data); });
    }));
    // One call for the closed document itself, one for an object deep below it and one for a
    // property of the data document: a method call and property reads must fail alike.
    EXPECT_TRUE(isGoneError(errorOf([&] { host.invoke(output, outputDocumentInterface, "Close"); })));
    EXPECT_TRUE(isGoneError(errorOf([&] { host.get<std::int32_t>(cells, cellsInterface, "RowCount"); })));
    EXPECT_TRUE(isGoneError(errorOf([&] { host.get<std::string>(data, dataDocumentInterface, "Path"); })));
}

TEST_F(AHostWithoutWindows, AnswersACallRightAfterCloseOnTheSameDocument) {
    const std::string output = host.prepare();
    const std::string items = host.call<sdbus::ObjectPath>(output, outputDocumentInterface, "Items");
    // Sent together, so that the second reaches the host before the document leaves the bus.
    auto document = sdbus::createProxy(*connection, testbus::hostBusName, output);
    // The asynchronous call returns without waiting for the answer, and the empty handler ignores
    // it. The reads below use the same connection, so the host receives them after the Close.
    document->callMethodAsync("Close").onInterface(outputDocumentInterface).uponReplyInvoke([](const sdbus::Error*) {});
    // The items object lies below the closed document and must be refused as well, not only the
    // document.
    EXPECT_TRUE(isGoneError(errorOf([&] { host.get<std::int32_t>(items, itemsInterface, "Count"); })));
    EXPECT_TRUE(isGoneError(errorOf([&] { host.get<bool>(output, outputDocumentInterface, "Marked"); })));
}

TEST_F(AHostWithoutWindows, ListsItsObjectsRightAfterCloseWithoutTheClosedOnes) {
    const std::string output = host.prepare();
    // Activating the table puts item, table and cells on the bus, so the listing has objects at
    // each level to leave out.
    host.activateTable(output);
    // Sent together, so that the listing reaches the host before it has answered the Close().
    auto document = sdbus::createProxy(*connection, testbus::hostBusName, output);
    document->callMethodAsync("Close").onInterface(outputDocumentInterface).uponReplyInvoke([](const sdbus::Error*) {});
    const std::set<std::string> paths = pathsOf(host.managedObjects());
    // A plain prefix is enough here, because this host has only the one output document.
    EXPECT_TRUE(std::none_of(paths.begin(), paths.end(),
                             [&](const std::string& path) { return path.rfind(output, 0) == 0; }));
}

TEST_F(AHost, AnnouncesObjectsAsTheyComeAndGo) {
    // Both lists are declared before `manager`, so they outlive the proxy whose handlers write to
    // them.
    std::vector<std::string> added;
    std::vector<std::string> removed;
    auto manager = sdbus::createProxy(*connection, testbus::hostBusName, root);
    // Other objects are announced as well, such as the documents and the item, so the handler
    // keeps only paths that carry the table or the cells interface. The count of two awaited below
    // depends on this filter.
    manager->uponSignal("InterfacesAdded")
        .onInterface(objectManagerInterface)
        .call([&](const sdbus::ObjectPath& path, const std::map<std::string, std::map<std::string, sdbus::Variant>>&
                                                     interfaces) {
            if (interfaces.count(tableInterface) || interfaces.count(cellsInterface)) added.push_back(path);
        });
    // This signal carries only the names of the interfaces, without their properties, so the
    // handler searches a list and not a map.
    manager->uponSignal("InterfacesRemoved")
        .onInterface(objectManagerInterface)
        .call([&](const sdbus::ObjectPath& path, const std::vector<std::string>& interfaces) {
            if (std::count(interfaces.begin(), interfaces.end(), tableInterface) ||
                std::count(interfaces.begin(), interfaces.end(), cellsInterface))
                removed.push_back(path);
        });
    // The handlers take effect only with this call, so it must come before the calls that cause
    // the signals.
    manager->finishRegistration();

    const std::string cells = host.activateTable(host.prepare());
    const std::string table = "/org/kestrum/Host1/output/1/items/3/table";
    // Signals are handled while this function runs the connection. A reply to activateTable alone
    // does not show that both have been dealt with.
    ASSERT_TRUE(host.handleUntil([&] { return added.size() == 2; }));
    // The table is announced before its cells, and on the way out the cells go before the table,
    // so a listener does not see cells without their table.
    EXPECT_EQ(added, (std::vector<std::string>{table, cells}));

    host.invoke("/org/kestrum/Host1/output/1/items/3", itemInterface, "Deactivate");
    ASSERT_TRUE(host.handleUntil([&] { return removed.size() == 2; }));
    EXPECT_EQ(removed, (std::vector<std::string>{cells, table}));
}

// Cells.

TEST_F(AHost, HidesAndShowsTheCellsThatTheCallerNames) {
    const std::string cells = host.activateTable(host.prepare());
    ASSERT_EQ(host.get<std::int32_t>(cells, cellsInterface, "RowCount"), gridRows);
    ASSERT_EQ(host.get<std::int32_t>(cells, cellsInterface, "ColumnCount"), gridColumns);
    // The 21 rows form three blocks of seven, and the remainder gives the row within its block.
    // Row 8 is row 1 of the second block, so columns 1 to 6 are hidden; row 20 is the last of the
    // third, so only column 6 is.
    const auto upperDiagonal = [](int row, int column) { return column >= row % gridColumns; };
    for (int row = 0; row < gridRows; ++row)
        for (int column = 0; column < gridColumns; ++column)
            if (upperDiagonal(row, column)) host.invoke(cells, cellsInterface, "SetCellHidden", row, column, true);

    // Every cell is read, not only the hidden ones, so a call that hid a neighbour or a whole row
    // would show. Hidden are 28 cells in each block, 84 of 147.
    for (int row = 0; row < gridRows; ++row)
        for (int column = 0; column < gridColumns; ++column)
            EXPECT_EQ(host.call<bool>(cells, cellsInterface, "GetCellHidden", row, column), upperDiagonal(row, column))
                << "row " << row << ", column " << column;

    // Cell (20, 6) is on the diagonal, 20 % 7 = 6, so the loop above has hidden it and this call
    // really changes it.
    host.invoke(cells, cellsInterface, "SetCellHidden", 20, 6, false);
    EXPECT_FALSE(host.call<bool>(cells, cellsInterface, "GetCellHidden", 20, 6));
}

TEST_F(AHost, KeepsTheTextOfAHiddenCell) {
    const std::string cells = host.activateTable(host.prepare());
    const std::string shown = host.call<std::string>(cells, cellsInterface, "GetCellText", 0, 1);
    host.invoke(cells, cellsInterface, "SetCellHidden", 0, 1, true);
    EXPECT_EQ(host.call<std::string>(cells, cellsInterface, "GetCellText", 0, 1), shown);
    // Two empty texts would also be equal; this makes sure that there was a text to keep.
    EXPECT_FALSE(shown.empty());
}

// Documents saved and opened again.

TEST_F(AHost, OpensASavedDocumentWithItsItemsAndItsPath) {
    const std::string output = host.prepare();
    const std::string saved = (bus.folder() / "saved.kno").string();
    // SaveAs also moves the document to the new file, so Path must read back as the path given.
    host.invoke(output, outputDocumentInterface, "SaveAs", saved);
    EXPECT_EQ(host.get<std::string>(output, outputDocumentInterface, "Path"), saved);

    // The saved document is still open, and opening its file makes a second document with a number
    // of its own.
    const std::string opened = host.call<sdbus::ObjectPath>(root, applicationInterface, "OpenOutputFile", saved);
    EXPECT_EQ(opened, "/org/kestrum/Host1/output/2");
    EXPECT_EQ(host.get<std::string>(opened, outputDocumentInterface, "Path"), saved);
    // Opening a file must not make its document the one that commands write to; that stays with
    // the document from `prepare`.
    EXPECT_FALSE(host.get<bool>(opened, outputDocumentInterface, "Marked"));
    const std::string items = host.call<sdbus::ObjectPath>(opened, outputDocumentInterface, "Items");
    EXPECT_EQ(host.get<std::int32_t>(items, itemsInterface, "Count"), itemsOfOneRun);
    const std::string item = host.call<sdbus::ObjectPath>(items, itemsInterface, "GetItem", tableItem);
    // The label and the type show that the items came back in their places, with the table again
    // at index 3.
    EXPECT_EQ(host.get<std::string>(item, itemInterface, "Label"), "Correlations");
    EXPECT_EQ(host.get<std::int32_t>(item, itemInterface, "ItemType"), 5);
}

// Commands sent without waiting.

TEST_F(AHost, AnswersCommandsSentWithoutWaitingBeforeTheyRun) {
    // The data must be open before the correlations can run, and the output document must exist,
    // so that the failure report and the results go to output/1.
    host.call<sdbus::ObjectPath>(root, applicationInterface, "OpenDataFile",
                                 (testbus::sampleFolder() / "Employee data.sav").string());
    host.call<sdbus::ObjectPath>(root, applicationInterface, "NewOutputDocument");
    // A command with an error has nobody to answer to: the call succeeds, and the host reports the
    // failure itself (tests/host_core), here as one item before the output of the next command.
    EXPECT_FALSE(errorOf(
        [&] { host.invoke(root, applicationInterface, "RunCommands", std::string("FREQUENCIES"), false); }));
    // Also sent without waiting: its success says only that the host took the command, so the
    // items have to be awaited below.
    host.invoke(root, applicationInterface, "RunCommands", std::string(correlations), false);

    const std::string items = host.call<sdbus::ObjectPath>("/org/kestrum/Host1/output/1", outputDocumentInterface,
                                                           "Items");
    // One item for the failed command and four for the correlations make five. The test is for
    // equality, so a failure reported twice would time out.
    EXPECT_TRUE(host.handleUntil(
        [&] { return host.get<std::int32_t>(items, itemsInterface, "Count") == 1 + itemsOfOneRun; }));
}

TEST_F(AHost, RunsCommandsInTheOrderTheyWereSent) {
    // Opens the data and runs the correlations once, which puts the first four of the twelve items
    // into the document.
    host.prepare();
    const std::string twoVariables = "CORRELATIONS /VARIABLES=educ salary .";
    // The first goes out without waiting for its reply, so both calls reach the host together.
    auto application = sdbus::createProxy(*connection, testbus::hostBusName, root);
    application->callMethodAsync("RunCommands")
        .onInterface(applicationInterface)
        .withArguments(std::string(correlations), false)
        .uponReplyInvoke([](const sdbus::Error*) {});
    // This call waits, so when it returns both its own command and the one sent before it must
    // have run.
    host.invoke(root, applicationInterface, "RunCommands", twoVariables, true);

    const std::string items = "/org/kestrum/Host1/output/1/items";
    // The result is dropped on purpose: the call is needed because the items object stands on the
    // bus only once it has been asked for.
    host.call<sdbus::ObjectPath>("/org/kestrum/Host1/output/1", outputDocumentInterface, "Items");
    ASSERT_EQ(host.get<std::int32_t>(items, itemsInterface, "Count"), 3 * itemsOfOneRun);
    // Each run adds four items with the table at offset 3, so the second table is item 4 + 3 = 7
    // and the third is item 8 + 3 = 11.
    const std::string second =
        host.call<sdbus::ObjectPath>(items, itemsInterface, "GetItem", itemsOfOneRun + tableItem);
    const std::string third =
        host.call<sdbus::ObjectPath>(items, itemsInterface, "GetItem", 2 * itemsOfOneRun + tableItem);
    const std::string secondCells = host.call<sdbus::ObjectPath>(
        host.call<sdbus::ObjectPath>(second, itemInterface, "Activate"), tableInterface, "GetDataCells");
    const std::string thirdCells = host.call<sdbus::ObjectPath>(
        host.call<sdbus::ObjectPath>(third, itemInterface, "Activate"), tableInterface, "GetDataCells");
    // The sizes tell the runs apart: seven variables give 21 rows, two give 6. Had the waiting
    // command overtaken the other, the two numbers would be exchanged.
    EXPECT_EQ(host.get<std::int32_t>(secondCells, cellsInterface, "RowCount"), gridRows);
    EXPECT_EQ(host.get<std::int32_t>(thirdCells, cellsInterface, "RowCount"), 3 * 2);
}

// Properties, on one host for the whole table.

struct PropertyCase {
    const char* name;
    const char* object;  // "data", "output" or "item"
    const char* property;
    // Plain values: a table of sdbus::Variant would outlive sdbus-c++'s own statics at exit.
    std::variant<std::int32_t, bool> value;
};

class APropertyOfTheHost : public ::testing::TestWithParam<PropertyCase> {
protected:
    // Runs once before the first row, so all rows share one host. The fixture is built anew for
    // each row, which is why the state is static. The raw pointers come from `release()` and are
    // deleted in TearDownTestSuite, while the bus library is still whole, and not at exit.
    static void SetUpTestSuite() {
        bus = new testbus::PrivateBus("properties");
        connection = sdbus::createSessionBusConnectionWithAddress(bus->address()).release();
        HostCalls host(*connection);
        const std::string sample = (testbus::sampleFolder() / "bank.sav").string();
        paths["data"] = host.call<sdbus::ObjectPath>(root, applicationInterface, "OpenDataFile", sample);
        // Not the designated document, so that setting Marked changes something.
        paths["output"] = host.call<sdbus::ObjectPath>(root, applicationInterface, "NewOutputDocument");
        // This makes a second output document, which takes over as the designated one; the order
        // of these calls is what leaves `paths["output"]` unmarked.
        const std::string designated = host.prepare();
        const std::string items = host.call<sdbus::ObjectPath>(designated, outputDocumentInterface, "Items");
        paths["item"] = host.call<sdbus::ObjectPath>(items, itemsInterface, "GetItem", tableItem);
    }
    static void TearDownTestSuite() {
        // The connection goes before the bus that it is connected to.
        delete connection;
        delete bus;
    }

    // Knows the three words used in the table; any other word is taken for an item.
    static const char* interfaceOf(const std::string& object) {
        if (object == "data") return dataDocumentInterface;
        if (object == "output") return outputDocumentInterface;
        return itemInterface;
    }

    static inline testbus::PrivateBus* bus = nullptr;
    static inline sdbus::IConnection* connection = nullptr;
    static inline std::map<std::string, std::string> paths;
};

// The rows change one shared host and nothing is put back, so a row must not depend on what
// another has set. Each row here has a property of its own.
TEST_P(APropertyOfTheHost, ReadsBackWhatWasSet) {
    const PropertyCase& row = GetParam();
    HostCalls host(*connection);
    const std::string& path = paths.at(row.object);
    const char* interface = interfaceOf(row.object);
    // `get_if` gives a null pointer when the row holds a number, which leads to the other branch.
    if (const bool* flag = std::get_if<bool>(&row.value)) {
        host.set(path, interface, row.property, *flag);
        EXPECT_EQ(host.get<bool>(path, interface, row.property), *flag);
    } else {
        const std::int32_t number = std::get<std::int32_t>(row.value);
        host.set(path, interface, row.property, number);
        EXPECT_EQ(host.get<std::int32_t>(path, interface, row.property), number);
    }
}

// The numbers differ within each window, so a value stored under the wrong property would show.
// Top is -12 in one row because a window may stand partly off the screen, and the sign must
// survive.
INSTANTIATE_TEST_SUITE_P(
    WindowsAndItems, APropertyOfTheHost,
    ::testing::Values(PropertyCase{"DataWindowState", "data", "WindowState", std::int32_t{2}},
                      PropertyCase{"DataLeft", "data", "Left", std::int32_t{640}},
                      PropertyCase{"DataTop", "data", "Top", std::int32_t{-12}},
                      PropertyCase{"DataWidth", "data", "Width", std::int32_t{480}},
                      PropertyCase{"DataHeight", "data", "Height", std::int32_t{360}},
                      PropertyCase{"DataVisible", "data", "Visible", true},
                      PropertyCase{"OutputWindowState", "output", "WindowState", std::int32_t{3}},
                      PropertyCase{"OutputLeft", "output", "Left", std::int32_t{8}},
                      PropertyCase{"OutputTop", "output", "Top", std::int32_t{500}},
                      PropertyCase{"OutputWidth", "output", "Width", std::int32_t{1024}},
                      PropertyCase{"OutputHeight", "output", "Height", std::int32_t{200}},
                      PropertyCase{"OutputVisible", "output", "Visible", true},
                      PropertyCase{"OutputMarked", "output", "Marked", true},
                      PropertyCase{"ItemSelected", "item", "Selected", true}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return std::string(info.param.name); });

// Errors by name, on one prepared host for the whole table: each error of the contract crosses as
// its name (the rules that raise them are tests/host_core's).

struct FailureCase {
    const char* name;
    runtime::ErrorCode error;
    // Gets the path of the prepared output document; rows that do not need it leave the parameter
    // unnamed.
    std::function<void(HostCalls&, const std::string& output)> operation;
};

class AFailingCall : public ::testing::TestWithParam<FailureCase> {
protected:
    static void SetUpTestSuite() {
        bus = new testbus::PrivateBus("failures");
        connection = sdbus::createSessionBusConnectionWithAddress(bus->address()).release();
        HostCalls host(*connection);
        output = host.prepare();
        // Puts the table and its cells on the bus. The rows that name a cell need them, or they
        // would get an error for a missing object instead of the one expected.
        host.activateTable(output);
    }
    static void TearDownTestSuite() {
        delete connection;
        delete bus;
    }

    static inline testbus::PrivateBus* bus = nullptr;
    static inline sdbus::IConnection* connection = nullptr;
    static inline std::string output;
};

TEST_P(AFailingCall, RaisesTheNamedErrorWithItsDescription) {
    const FailureCase& row = GetParam();
    HostCalls host(*connection);
    // Preparing calls made inside an operation are caught here as well, so the check of the name
    // also guards against a failure in the wrong place.
    const auto error = errorOf([&] { row.operation(host, output); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_EQ(error->getName(), busErrorName(row.error));
    // The message begins with the standard description and a colon; the detail after it differs
    // from case to case and is left open.
    EXPECT_THAT(error->getMessage(), StartsWith(std::string(runtime::standardError(row.error).description) + ": "));
}

// Fixed paths hold because `prepare` makes the first output document of this host and the table is
// its item 3. The operations read these strings only when the tests run, after both are built.
const std::string items = "/org/kestrum/Host1/output/1/items";
const std::string cells = "/org/kestrum/Host1/output/1/items/3/table/cells";

// The rows share one host, so each operation must leave it fit for the others. Refused calls do:
// the item count stays at four and the table stays active.
INSTANTIATE_TEST_SUITE_P(
    ErrorsOfTheContract, AFailingCall,
    ::testing::Values(
        FailureCase{"MissingDataFile", runtime::ErrorCode::HostBadPath,
                    [](HostCalls& host, const std::string&) {
                        host.invoke(root, applicationInterface, "OpenDataFile", std::string("/no/such/folder\\a.sav"));
                    }},
        FailureCase{"MissingOutputFile", runtime::ErrorCode::HostBadPath,
                    [](HostCalls& host, const std::string&) {
                        host.invoke(root, applicationInterface, "OpenOutputFile", std::string("/no/such/file.kno"));
                    }},
        FailureCase{"DataFileOpenedAsOutput", runtime::ErrorCode::HostFileFormat,
                    [](HostCalls& host, const std::string&) {
                        // The file exists, so the path is accepted and the error must come from
                        // its contents.
                        host.invoke(root, applicationInterface, "OpenOutputFile",
                                    (testbus::sampleFolder() / "bank.sav").string());
                    }},
        FailureCase{"UnknownCommand", runtime::ErrorCode::HostCommandError,
                    [](HostCalls& host, const std::string&) {
                        // Only a command that is waited for can answer with its error; sent
                        // without waiting, the call would succeed.
                        host.invoke(root, applicationInterface, "RunCommands", std::string("REGRESSION ."), true);
                    }},
        FailureCase{"ItemPastTheLast", runtime::ErrorCode::HostOutOfRange,
                    [](HostCalls& host, const std::string&) {
                        // Items are numbered from 0, so with four of them the last is 3 and 4 is
                        // the first one past the end.
                        host.invoke(items, itemsInterface, "GetItem", itemsOfOneRun);
                    }},
        FailureCase{"NegativeItem", runtime::ErrorCode::HostOutOfRange,
                    [](HostCalls& host, const std::string&) { host.invoke(items, itemsInterface, "GetItem", -1); }},
        FailureCase{"ActivateOnALog", runtime::ErrorCode::HostNotActivated,
                    [](HostCalls& host, const std::string&) {
                        // Item 0 is the log, which exists and can be fetched; only activating it
                        // is refused, since it has no table.
                        const std::string log = host.call<sdbus::ObjectPath>(items, itemsInterface, "GetItem", 0);
                        host.invoke(log, itemInterface, "Activate");
                    }},
        FailureCase{"CellBelowTheGrid", runtime::ErrorCode::HostOutOfRange,
                    [](HostCalls& host, const std::string&) {
                        // Rows run from 0 to 20, so the row count itself is the first row outside.
                        host.invoke(cells, cellsInterface, "SetCellHidden", gridRows, 0, true);
                    }},
        FailureCase{"CellLeftOfTheGrid", runtime::ErrorCode::HostOutOfRange,
                    [](HostCalls& host, const std::string&) {
                        host.call<std::string>(cells, cellsInterface, "GetCellText", 0, -1);
                    }},
        FailureCase{"DesignatedDocumentUnmarked", runtime::ErrorCode::HostFailed,
                    [](HostCalls& host, const std::string& output) {
                        // The document from `prepare` is the designated one, and the host refuses
                        // to take the mark from it.
                        host.set(output, outputDocumentInterface, "Marked", false);
                    }},
        FailureCase{"SaveIntoAMissingFolder", runtime::ErrorCode::HostBadPath,
                    [](HostCalls& host, const std::string& output) {
                        host.invoke(output, outputDocumentInterface, "SaveAs", std::string("/no/such/folder/a.kno"));
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The process: its start and its end.

class AHostProcess : public ::testing::Test {
protected:
    // No connection is kept here, because these tests start the host themselves, and one of them
    // needs no bus at all.
    testbus::PrivateBus bus;
};

TEST_F(AHostProcess, EndsWithStatusZeroAfterAnsweringShutDown) {
    auto started = bus.startHost();
    ASSERT_TRUE(bus.waitForHost());
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    HostCalls host(*connection);
    // The reply must arrive before the process ends; a host that simply left would make this call
    // fail.
    EXPECT_FALSE(errorOf([&] { host.invoke(root, applicationInterface, "ShutDown"); }));
    EXPECT_EQ(started->waitForExit(), 0);
    // Besides the exit, the name must be given up on the bus, so that another host can take it.
    EXPECT_TRUE(bus.waitForNoHost());
}

TEST_F(AHostProcess, ExitsWithAMessageWhenAnotherHostHasTheName) {
    auto first = bus.startHost();
    // The first host must hold the name before the second starts, or the second could win it and
    // the test would wait for an exit that does not come.
    ASSERT_TRUE(bus.waitForHost());
    const testbus::Finished second = bus.runHost({});
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.standardError,
                HasSubstr("another kestrum-host already serves org.kestrum.Host1 on this bus"));
    // The failed start must not have disturbed the first host, which still owns the name.
    EXPECT_EQ(bus.hostProcess(), first->pid());
}

TEST_F(AHostProcess, ExitsWithAMessageWhenThereIsNoBus) {
    // Nothing is listening at this path inside the test's own folder, so connecting fails whatever
    // session bus the user has.
    const std::string nowhere = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (bus.folder() / "no-bus").string();
    const testbus::Finished finished = bus.runHost({}, {nowhere});
    EXPECT_EQ(finished.status, 1);
    EXPECT_THAT(finished.standardError, HasSubstr("cannot connect to the D-Bus session bus"));
    // The message must also name the tool that gives a program a session bus, so the user learns
    // what to do next.
    EXPECT_THAT(finished.standardError, HasSubstr("dbus-run-session"));
}

}  // namespace
}  // namespace servicetest
