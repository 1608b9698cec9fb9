// The automation client of the programs against the real host: connecting (activation, joining,
// the failures of a start), every operation of the host interface, the host's errors by number,
// and a host that ends, dies or hangs.
#include "bus_fixture.h"
#include "platform/dbus/contract.h"
#include "support/memory_registry.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace bus_tests {
namespace {

using namespace std::chrono_literals;
using runtime::ErrorCode;
using testing::HasSubstr;
using testing::StartsWith;

constexpr char dataDocumentInterface[] = "org.kestrum.Host1.DataDocument";
constexpr char outputDocumentInterface[] = "org.kestrum.Host1.OutputDocument";
constexpr char outputItemInterface[] = "org.kestrum.Host1.OutputItem";

// The start of the bus's own reason, which the description of ServerUnavailable carries.
constexpr char busSays[] = ": org.freedesktop.DBus.Error.";

// The tests look the number up in the runtime's own table of errors, so they hold no numbers of
// their own.
std::int32_t numberOf(ErrorCode code) { return runtime::standardError(code).number; }

std::string descriptionOf(const runtime::RuntimeError& error) { return error.descriptionUtf8(); }

// ---- Connecting ------------------------------------------------------------------------------

using ABusConnector = HostOnPrivateBus;

TEST_F(ABusConnector, StartsTheHostOnFirstUse) {
    // Without this check a host that was already running would make the test pass without any
    // activation.
    ASSERT_FALSE(bus.hostProcess().has_value());
    const auto application = connect();
    EXPECT_TRUE(bus.hostProcess().has_value());
    EXPECT_FALSE(application.isNothing());
}

TEST_F(ABusConnector, JoinsTheRunningHostFromASecondClient) {
    const auto first = connect();
    const auto hostPid = bus.hostProcess();
    // A connector of its own stands for a second program: it shares nothing with the fixture's
    // connector but the bus address.
    platform::dbus::BusServerConnector secondClient(bus.address());
    const auto second = connect(secondClient);
    // The same process as before, so the second connect joined the host and did not start another.
    EXPECT_EQ(bus.hostProcess(), hostPid);
    // Both reach the same engine: what one opens, the other's host holds.
    second->OpenDataFile(runtime::fromUtf8(employeeDataFile()));
    EXPECT_EQ(probe.objectsWith(dataDocumentInterface).size(), 1u);
}

// The bus itself is up and only the name is unknown, so the description has to name it and say how
// to register the host.
TEST_F(ABusConnector, RaisesCannotCreateObjectForANameThatNoServiceFileProvides) {
    const platform::ServerRegistration unknown{u"Kestrum.Application", u"org.kestrum.Nobody1", u"/org/kestrum/Nobody1"};
    const auto error = errorOf([&] { connector.connect(unknown); });
    EXPECT_EQ(error.number(), numberOf(ErrorCode::CannotCreateObject));
    EXPECT_THAT(descriptionOf(error), HasSubstr("org.kestrum.Nobody1"));
    EXPECT_THAT(descriptionOf(error), HasSubstr("kestrum-host --register"));
}

TEST_F(ABusConnector, RaisesCannotCreateObjectWhenTheServerFailsToStart) {
    // The unnamed stream closes at the end of the statement, so the service file is complete
    // before connect() asks for the name. /bin/false exits at once with a failure and never takes
    // the name on the bus.
    std::ofstream(bus.folder() / "services" / "org.kestrum.Broken1.service")
        << "[D-BUS Service]\nName=org.kestrum.Broken1\nExec=/bin/false\n";
    const platform::ServerRegistration broken{u"Kestrum.Application", u"org.kestrum.Broken1", u"/org/kestrum/Broken1"};
    const auto error = errorOf([&] { connector.connect(broken); });
    EXPECT_EQ(error.number(), numberOf(ErrorCode::CannotCreateObject));
    EXPECT_THAT(descriptionOf(error), HasSubstr("could not start org.kestrum.Broken1"));
    EXPECT_THAT(descriptionOf(error), HasSubstr("by hand"));
}

TEST_F(ABusConnector, RaisesCannotCreateObjectForAnObjectPathThatIsNoPath) {
    // A D-Bus object path begins with a slash and has no empty element; this one breaks both
    // rules. The bus name is the real one, so only the path can be at fault.
    const platform::ServerRegistration badPath{u"Kestrum.Application", u"org.kestrum.Host1", u"org/kestrum//Host1"};
    const auto error = errorOf([&] { connector.connect(badPath); });
    EXPECT_EQ(error.number(), numberOf(ErrorCode::CannotCreateObject));
    EXPECT_THAT(descriptionOf(error), HasSubstr("\"org/kestrum//Host1\""));
}

TEST_F(ABusConnector, RaisesCannotCreateObjectWhenTheProgIdIsNotRegistered) {
    support::MemoryRegistry emptyRegistry;
    platform::RegisteredAutomation automation(emptyRegistry, connector);
    const auto error = errorOf([&] { automation.CreateObject(runtime::ascii(common::hostProgId)); });
    EXPECT_EQ(error.number(), numberOf(ErrorCode::CannotCreateObject));
    // The lookup in the registry failed before the connector was asked, so no host was started.
    EXPECT_FALSE(bus.hostProcess().has_value());
}

// Through the programs' own road, the session bus that the environment names.
TEST(ABusConnectorWithoutABus, RaisesCannotCreateObjectSayingHowToGetOne) {
    // Declared before the connector, so the variable names the missing socket for as long as the
    // connector exists.
    ScopedVariable noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrum-test-bus");
    platform::dbus::BusServerConnector connector;
    const auto error = errorOf([&] { connector.connect(hostRegistration); });
    EXPECT_EQ(error.number(), numberOf(ErrorCode::CannotCreateObject));
    EXPECT_THAT(descriptionOf(error), HasSubstr("dbus-run-session"));
}

// ---- The timeout variable ----------------------------------------------------------------------

struct TimeoutCase {
    // Serves both suites on the variable. The rows of bad values leave milliseconds empty, and
    // their test does not read it.
    const char* name;
    std::optional<std::string> value;  // nullopt: unset
    std::optional<std::int64_t> milliseconds;  // for every call; nullopt: the defaults
    friend void PrintTo(const TimeoutCase& row, std::ostream* out) { *out << row.name; }
};

class ACallTimeoutVariable : public testing::TestWithParam<TimeoutCase> {};

TEST_P(ACallTimeoutVariable, GivesTheTimeoutOfEveryCall) {
    const TimeoutCase& row = GetParam();
    // Named, so that it lives to the end of the test; an unnamed temporary would put the old value
    // back before the next line reads the variable.
    const ScopedVariable variable(platform::dbus::callTimeoutVariable, row.value);
    const auto timeouts = platform::dbus::callTimeoutsFromEnvironment();
    // One value replaces both bounds: "250" gives 250 ms to RunCommands as well. Without a value
    // each keeps its own default.
    if (row.milliseconds) {
        EXPECT_EQ(timeouts.call.count(), *row.milliseconds);
        EXPECT_EQ(timeouts.runCommands.count(), *row.milliseconds);
    } else {
        EXPECT_EQ(timeouts.call, platform::dbus::defaultCallTimeout);
        EXPECT_EQ(timeouts.runCommands, platform::dbus::defaultRunCommandsTimeout);
    }
}

// An empty value counts as unset. The largest value is that of a signed 32-bit integer; one more,
// 2147483648, stands among the bad values below.
INSTANTIATE_TEST_SUITE_P(Values, ACallTimeoutVariable,
                         testing::Values(TimeoutCase{"Unset", std::nullopt, std::nullopt},
                                         TimeoutCase{"Empty", "", std::nullopt},
                                         TimeoutCase{"OneMillisecond", "1", 1},
                                         TimeoutCase{"AQuarterSecond", "250", 250},
                                         TimeoutCase{"TheLargest", "2147483647", 2147483647}),
                         [](const auto& info) { return info.param.name; });

class ABadCallTimeoutVariable : public testing::TestWithParam<TimeoutCase> {};

TEST_P(ABadCallTimeoutVariable, RaisesCannotCreateObjectNamingTheVariable) {
    // Every row of this suite must have a value, since it is dereferenced without a check.
    ScopedVariable variable(platform::dbus::callTimeoutVariable, *GetParam().value);
    const auto error = errorOf([] { platform::dbus::callTimeoutsFromEnvironment(); });
    EXPECT_EQ(error.number(), numberOf(ErrorCode::CannotCreateObject));
    // The value is expected in quotes exactly as it was set, so that the blank in " 5" can be seen
    // in the message.
    EXPECT_THAT(descriptionOf(error), HasSubstr(std::string(platform::dbus::callTimeoutVariable) + " is \"" +
                                                *GetParam().value + "\""));
}

// The usual C conversions would take "+5", " 5" and the leading digits of "5ms" and "2.5". These
// rows hold the reader to plain digits from first to last.
INSTANTIATE_TEST_SUITE_P(Values, ABadCallTimeoutVariable,
                         testing::Values(TimeoutCase{"Zero", "0", std::nullopt},
                                         TimeoutCase{"Negative", "-5", std::nullopt},
                                         TimeoutCase{"Signed", "+5", std::nullopt},
                                         TimeoutCase{"LeadingBlank", " 5", std::nullopt},
                                         TimeoutCase{"WithAUnit", "5ms", std::nullopt},
                                         TimeoutCase{"Fractional", "2.5", std::nullopt},
                                         TimeoutCase{"PastTheLargest", "2147483648", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// ---- The contract's error names ---------------------------------------------------------------

TEST(AContractErrorName, GivesBackTheRowOfEveryStandardError) {
    std::size_t count = 0;
    const runtime::StandardError* rows = runtime::standardErrors(&count);
    // Goes through the whole table, so a row added later is tested as well. Two codes that shared
    // one bus name would fail here, because only one of them could come back.
    for (std::size_t k = 0; k < count; ++k)
        EXPECT_EQ(platform::dbus::errorCodeOfBusName(platform::dbus::busErrorName(rows[k].code)), rows[k].code)
            << rows[k].name;
}

struct ForeignName {
    const char* name;
    const char* busName;
    friend void PrintTo(const ForeignName& row, std::ostream* out) { *out << row.name; }
};

class AForeignErrorName : public testing::TestWithParam<ForeignName> {};

// A name stands for a standard error only with the exact prefix and an exact row name after it;
// the rows break one part at a time.
TEST_P(AForeignErrorName, StandsForNoRow) {
    EXPECT_EQ(platform::dbus::errorCodeOfBusName(GetParam().busName), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AForeignErrorName,
    testing::Values(ForeignName{"TheBussOwn", "org.freedesktop.DBus.Error.NoReply"},
                    ForeignName{"AnUnknownRow", "org.kestrum.Host1.Error.NoSuchRow"},
                    ForeignName{"ARowInTheWrongCase", "org.kestrum.Host1.Error.badpath"},
                    ForeignName{"TheBarePrefix", "org.kestrum.Host1.Error."},
                    ForeignName{"ARowWithoutThePrefix", "BadPath"},
                    ForeignName{"ARowUnderAnotherPrefix", "org.other.Error.BadPath"}),
    [](const auto& info) { return info.param.name; });

// ---- The operations ----------------------------------------------------------------------------

using AHostApplication = PreparedHost;

TEST_F(AHostApplication, OpensTheDataFileAsADocumentOfThatFile) {
    // The probe asks the host on a connection of its own, so this shows what the host holds and
    // not what the client assumes.
    EXPECT_NE(probe.documentOfFile(dataDocumentInterface, employeeDataFile()), "");
}

TEST_F(AHostApplication, PlacesAndShowsBothDocumentWindowsAsSet) {
    // The casts to the common base let one list hold both documents. The pointers are borrowed,
    // and host keeps the objects alive.
    for (common::Document* document : {static_cast<common::Document*>(&*host.dataDocument),
                                       static_cast<common::Document*>(&*host.outputDocument)}) {
        document->SetWindowState(2);
        // The five numbers all differ, so a setter that reached the wrong property would show up
        // below.
        document->SetLeft(433);
        document->SetTop(0);
        document->SetWidth(500);
        document->SetHeight(400);
        document->SetVisible(true);
    }
    const auto dataWindows = probe.objectsWith(dataDocumentInterface);
    const auto outputWindows = probe.objectsWith(outputDocumentInterface);
    ASSERT_EQ(dataWindows.size(), 1u);
    ASSERT_EQ(outputWindows.size(), 1u);
    for (const auto* properties : {&dataWindows.begin()->second, &outputWindows.begin()->second}) {
        EXPECT_EQ(properties->at("WindowState").get<std::int32_t>(), 2);
        EXPECT_EQ(properties->at("Left").get<std::int32_t>(), 433);
        EXPECT_EQ(properties->at("Top").get<std::int32_t>(), 0);
        EXPECT_EQ(properties->at("Width").get<std::int32_t>(), 500);
        EXPECT_EQ(properties->at("Height").get<std::int32_t>(), 400);
        EXPECT_TRUE(properties->at("Visible").get<bool>());
    }
    // Marked in SetUp; placing the window must not have changed it.
    EXPECT_TRUE(outputWindows.begin()->second.at("Marked").get<bool>());
}

TEST_F(AHostApplication, RunsTheAppletsCommandIntoTheMarkedOutputDocument) {
    std::vector<std::pair<std::int32_t, Text>> typesAndLabels;
    const std::int32_t count = host.items->Count();
    // Items count from 0. The four that the command leaves have the indexes 0 to 3, and the table
    // at index 3 is the one that later tests activate.
    for (std::int32_t k = 0; k < count; ++k) {
        const auto item = host.items->GetItem(k);
        typesAndLabels.emplace_back(item->ItemType(), item->Label());
    }
    const std::vector<std::pair<std::int32_t, Text>> expected{
        {1, u"Log"}, {2, u"Title"}, {3, u"Notes"}, {common::itemTypePivotTable, u"Correlations"}};
    EXPECT_EQ(typesAndLabels, expected);
}

TEST_F(AHostApplication, SelectsActivatesAndHidesACellOfTheCorrelationsTable) {
    // Index 3 is the pivot table, the last of the four items.
    const auto item = host.items->GetItem(3);
    item->SetSelected(true);
    const auto table = item->Activate().as<common::PivotTable>();
    const auto cells = table->GetDataCells();
    // The command names seven variables, which gives seven columns and 21 rows, three for each
    // variable.
    EXPECT_EQ(cells->RowCount(), 21);
    EXPECT_EQ(cells->ColumnCount(), 7);
    // Row and column count from 0, so this is the tenth row and the sixth column, the same cell as
    // expected[9][5].
    cells->SetCellHidden(9, 5, true);
    // The probe reads the cells only after this, so the hidden cell has to outlast the activation.
    item->Deactivate();

    std::vector<std::string> selectedLabels;
    for (const auto& [path, properties] : probe.objectsWith(outputItemInterface))
        if (properties.at("Selected").get<bool>()) selectedLabels.push_back(properties.at("Label").get<std::string>());
    // Comparing the whole list also shows that no other item was selected.
    EXPECT_EQ(selectedLabels, std::vector<std::string>{"Correlations"});

    // The whole grid of 21 by 7 is compared, so a second hidden cell would fail as much as a
    // missing one.
    HiddenCells expected(21, std::vector<bool>(7, false));
    expected[9][5] = true;
    EXPECT_EQ(probe.hiddenCells(outputDocumentPath()), expected);
}

TEST_F(AHostApplication, OpensASavedOutputFileWithItsItems) {
    const std::string saved = scratchFile("twice.kno");
    // The command runs twice and leaves four items each time, so the file holds 8. The ASSERT
    // keeps a failed preparation from looking like a fault in opening the file.
    ASSERT_EQ(probe.saveOutputFile(employeeDataFile(), appletsCommand, 2, saved), 8);
    const auto document = host.application->OpenOutputFile(runtime::fromUtf8(saved));
    EXPECT_EQ(document->Items()->Count(), 8);
}

TEST_F(AHostApplication, EndsTheHostOnShutDownAndItsObjectsFailAfterwards) {
    host.application->ShutDown();
    // The process may outlive the reply to ShutDown for a moment. The call below must meet a host
    // that has ended, so the test waits for that, at most two seconds.
    ASSERT_TRUE(bus.waitForNoHost(2s));
    const auto error = errorOf([&] { host.items->Count(); });
    EXPECT_EQ(error.number(), numberOf(ErrorCode::ServerUnavailable));
    // The call went to the host that ended, not to the name, so it started no other.
    EXPECT_FALSE(bus.hostProcess().has_value());
}

// ---- The host's errors -------------------------------------------------------------------------

struct HostErrorCase {
    const char* name;
    std::function<void(PreparedObjects& host)> operation;
    ErrorCode code;
    // Tells the host's own text from the standard description, which the client could have
    // supplied without it.
    const char* detail;  // a part of the host's description that only the host knows
    friend void PrintTo(const HostErrorCase& row, std::ostream* out) { *out << row.name; }
};

// SetUp runs anew for each row, so an activation or a failed command in one row does not reach the
// next.
class AHostError : public PreparedHost, public testing::WithParamInterface<HostErrorCase> {};

TEST_P(AHostError, ArrivesWithItsNumberAndTheHostsDescription) {
    const HostErrorCase& row = GetParam();
    const auto error = errorOf([&] { row.operation(host); });
    EXPECT_EQ(error.number(), numberOf(row.code)) << descriptionOf(error);
    // The standard text comes first, then a colon and a blank, then the host's detail. Both parts
    // are checked, so neither may replace the other.
    EXPECT_THAT(descriptionOf(error), StartsWith(std::string(runtime::standardError(row.code).description) + ": "));
    EXPECT_THAT(descriptionOf(error), HasSubstr(row.detail));
}

// Leaves the item activated. The row that needs a deactivated table calls Deactivate itself.
ObjectRef<common::DataCells> activatedCells(PreparedObjects& host) {
    return host.items->GetItem(3)->Activate().as<common::PivotTable>()->GetDataCells();
}

// The indexes lie just outside what the preparation leaves: items 0 to 3, so 4 is the first one
// past the end, and rows 0 to 20, so 21 is.
INSTANTIATE_TEST_SUITE_P(
    Cases, AHostError,
    testing::Values(
        HostErrorCase{"AMissingDataFile",
                      [](PreparedObjects& host) { host.application->OpenDataFile(u"/nonexistent/none.sav"); },
                      ErrorCode::HostBadPath, "/nonexistent/none.sav"},
        HostErrorCase{"AMissingOutputFile",
                      [](PreparedObjects& host) { host.application->OpenOutputFile(u"/nonexistent/none.kno"); },
                      ErrorCode::HostBadPath, "/nonexistent/none.kno"},
        HostErrorCase{"AnItemIndexPastTheLast", [](PreparedObjects& host) { host.items->GetItem(4); },
                      ErrorCode::HostOutOfRange, "4"},
        HostErrorCase{"ANegativeItemIndex", [](PreparedObjects& host) { host.items->GetItem(-1); },
                      ErrorCode::HostOutOfRange, "-1"},
        HostErrorCase{"AnActivateOnAnItemThatIsNoTable",
                      [](PreparedObjects& host) { host.items->GetItem(0)->Activate(); }, ErrorCode::HostNotActivated,
                      "not a pivot table"},
        HostErrorCase{"ACellOfADeactivatedTable",
                      [](PreparedObjects& host) {
                          // Fetched while the table is active, so the client still holds the cells
                          // when Deactivate removes them from the host. The error then names the
                          // path of the removed object.
                          const ObjectRef<common::DataCells> cells = activatedCells(host);
                          host.items->GetItem(3)->Deactivate();
                          cells->RowCount();
                      },
                      ErrorCode::HostNoSuchObject, "/org/kestrum/Host1/output/1/items/3/table/cells"},
        HostErrorCase{"ACellPastTheLastRow",
                      [](PreparedObjects& host) { activatedCells(host)->SetCellHidden(21, 0, true); },
                      ErrorCode::HostOutOfRange, "21"},
        HostErrorCase{"ACommandWithAnUnknownVariable",
                      [](PreparedObjects& host) {
                          host.application->RunCommands(u"CORRELATIONS /VARIABLES=educ nosuch .", true);
                      },
                      ErrorCode::HostCommandError, "nosuch"}),
    [](const auto& info) { return info.param.name; });

// ---- A host that dies or hangs -----------------------------------------------------------------

// A call that a hung host leaves without a reply: methods, properties and RunCommands, whose bound
// of its own the variable replaces as well.
struct HangCase {
    const char* name;
    std::function<void(PreparedObjects& host)> call;
    friend void PrintTo(const HangCase& row, std::ostream* out) { *out << row.name; }
};

class AHungHost : public PreparedHost, public testing::WithParamInterface<HangCase> {
protected:
    // The variable is set after the base class has built its connector, which is early enough
    // because the connector reads it at its first connect(). The calls of the preparation run
    // under the same 300 ms, so a shorter bound could fail SetUp before the test begins.
    static constexpr int timeoutMilliseconds = 300;
    // Set before SetUp connects, so that the connection takes it.
    ScopedVariable timeout{platform::dbus::callTimeoutVariable, std::to_string(timeoutMilliseconds)};
};

TEST_P(AHungHost, FailsTheCallAsServerUnavailableWithinTheTimeout) {
    // Stopped only after the preparation, which needs a host that answers. The host stays
    // connected to the bus, so the call is accepted and then waits for a reply.
    stopHost();
    std::optional<runtime::RuntimeError> error;
    // The error is caught inside the timed operation, so the time runs from the call to its
    // failure.
    const auto elapsed = millisecondsOf([&] { error = errorOf([&] { GetParam().call(host); }); });
    EXPECT_EQ(error->number(), numberOf(ErrorCode::ServerUnavailable)) << descriptionOf(*error);
    EXPECT_THAT(descriptionOf(*error), HasSubstr(busSays));
    // A failure before 300 ms would mean that the call did not wait for its reply. The upper limit
    // of 1300 ms leaves room for a busy machine.
    EXPECT_GE(elapsed, timeoutMilliseconds);
    EXPECT_LT(elapsed, timeoutMilliseconds + 1000);
}

// The property set belongs here because it too has to wait for its reply: a set sent without
// waiting would return with no error.
INSTANTIATE_TEST_SUITE_P(
    Calls, AHungHost,
    testing::Values(
        HangCase{"AMethod", [](PreparedObjects& host) { host.application->NewOutputDocument(); }},
        HangCase{"APropertyRead", [](PreparedObjects& host) { host.items->Count(); }},
        HangCase{"APropertySet", [](PreparedObjects& host) { host.outputDocument->SetVisible(true); }},
        HangCase{"RunCommands", [](PreparedObjects& host) {
                     host.application->RunCommands(runtime::fromUtf8(appletsCommand), true);
                 }}),
    [](const auto& info) { return info.param.name; });

// Each call waits as long as the bound of its kind, whichever the other is: a method its 300 ms,
// RunCommands its 2 s.
struct BoundCase {
    const char* name;
    std::function<void(common::HostApplication& application)> call;
    // The wait expected for this kind of call; it has to match the entry in bounds below.
    std::chrono::milliseconds bound;
    friend void PrintTo(const BoundCase& row, std::ostream* out) { *out << row.name; }
};

class AStoppedHostWithTwoBounds : public HostOnPrivateBus, public testing::WithParamInterface<BoundCase> {
protected:
    // Methods get 300 ms and RunCommands 2 s. They are given to the connector directly, so the
    // test does not depend on the variable.
    static constexpr platform::dbus::CallTimeouts bounds{std::chrono::milliseconds(300), std::chrono::seconds(2)};
    platform::dbus::BusServerConnector boundedConnector{bus.address(), bounds};
};

TEST_P(AStoppedHostWithTwoBounds, FailsEachCallAfterTheBoundOfItsKind) {
    const ObjectRef<common::HostApplication> application = connect(boundedConnector);
    // A call that succeeds shows that the connection works under these bounds before the host is
    // stopped.
    application->OpenDataFile(runtime::fromUtf8(employeeDataFile()));
    stopHost();
    std::optional<runtime::RuntimeError> error;
    const auto elapsed = millisecondsOf([&] { error = errorOf([&] { GetParam().call(*application); }); });
    EXPECT_EQ(error->number(), numberOf(ErrorCode::ServerUnavailable)) << descriptionOf(*error);
    // A method must fail from 300 ms up to 1500 ms, RunCommands from 2000 ms up to 3200 ms. The
    // ranges do not overlap: a method that waited 2 s would break the upper limit, and RunCommands
    // ending after 300 ms the lower one.
    EXPECT_GE(elapsed, GetParam().bound.count());
    // Well short of the other bound, which lies 1.7 s away.
    EXPECT_LT(elapsed, GetParam().bound.count() + 1200);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AStoppedHostWithTwoBounds,
    testing::Values(BoundCase{"AMethod", [](common::HostApplication& host) { host.NewOutputDocument(); },
                              std::chrono::milliseconds(300)},
                    BoundCase{"RunCommands",
                              [](common::HostApplication& host) {
                                  host.RunCommands(runtime::fromUtf8(appletsCommand), true);
                              },
                              std::chrono::seconds(2)}),
    [](const auto& info) { return info.param.name; });

using AKilledHost = PreparedHost;

TEST_F(AKilledHost, FailsTheCallUnderWayAsServerUnavailableAtOnce) {
    // Stopped first, so that the call is surely under way when the host dies.
    const auto pid = bus.hostProcess();
    // The thread below dereferences the pid, so the test must end here if no host runs.
    ASSERT_TRUE(pid);
    stopHost();
    // The 200 ms let the main thread send its call first. SIGKILL ends a stopped process too,
    // without a SIGCONT before it.
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(*pid, SIGKILL);
    });
    std::optional<runtime::RuntimeError> error;
    const auto elapsed = millisecondsOf([&] { error = errorOf([&] { host.items->Count(); }); });
    // Joined before the checks: a thread that is still joinable when it is destroyed would end the
    // whole test program.
    killer.join();
    EXPECT_EQ(error->number(), numberOf(ErrorCode::ServerUnavailable)) << descriptionOf(*error);
    // The reason has to be the bus's own, which shows that the failure came from its report about
    // the dead host.
    EXPECT_THAT(descriptionOf(*error), HasSubstr(busSays));
    // Well before the default timeout of the call: the bus reports the end of its peer.
    EXPECT_LT(elapsed, 5000);
    // And each later call fails as well.
    EXPECT_EQ(errorOf([&] { host.application->NewOutputDocument(); }).number(),
              numberOf(ErrorCode::ServerUnavailable));
}

}  // namespace
}  // namespace bus_tests
