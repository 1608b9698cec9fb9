// Object creation by ProgID: the class registration in the registry, and its errors.
#include "platform/automation.h"
#include "runtime/errors.h"
#include "support/lines.h"
#include "support/memory_registry.h"
#include "support/text_printing.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

using runtime::Text;
using support::Lines;

// Ends in a backslash so that a ProgID can be appended directly.
const Text classesKey = u"HKEY_CURRENT_USER\\Software\\Classes\\";
const Text busName = u"org.kestrum.Host1";
const Text objectPath = u"/org/kestrum/Host1";

// Builds the line that RecordingConnector::connect logs for a complete registration; the two
// formats must stay the same.
std::string connectLine(const Text& progId) {
    return "connect " + runtime::toUtf8(progId) + " " + runtime::toUtf8(busName) + " " + runtime::toUtf8(objectPath);
}

class ServerObject : public runtime::Object {};

// Stands in for the bus: it logs what it was asked to reach and hands out one fixed object, so a
// test can check both the registration that was read and the object that came back.
class RecordingConnector : public platform::ServerConnector {
public:
    runtime::ObjectRef<runtime::Object> connect(const platform::ServerRegistration& registration) override {
        log << "connect " + runtime::toUtf8(registration.progId) + " " + runtime::toUtf8(registration.busName) + " " +
                   runtime::toUtf8(registration.objectPath);
        return object;
    }

    Lines log;
    runtime::ObjectRef<runtime::Object> object{std::make_shared<ServerObject>()};
};

// Apart from None and Complete, each value spoils one part of the registration and leaves the
// other part intact.
enum class Registration { None, Complete, WithoutBusName, WithoutObjectPath, EmptyBusName, BusNameNotAString };

// The registry and the connector are declared before the automation because it is constructed from
// them. Registrations are written afterwards, within each test, and are still found.
class AnAutomation : public testing::Test {
protected:
    // Writes the registration under the key that `keyName` names below Classes.
    void registerServer(const Text& keyName, Registration registration) {
        // For Kestrum.Application this is
        // HKEY_CURRENT_USER\Software\Classes\Kestrum.Application\DBusServer.
        const Text key = classesKey + keyName + u"\\DBusServer";
        if (registration == Registration::None) return;
        registry.createKey(key);
        // EmptyBusName and BusNameNotAString pass this condition too: they first get the good
        // name, which a later line replaces with the empty text or with a four-byte REG_DWORD.
        if (registration != Registration::WithoutBusName) registry.setString(key, u"BusName", busName);
        if (registration != Registration::WithoutObjectPath) registry.setString(key, u"ObjectPath", objectPath);
        if (registration == Registration::EmptyBusName) registry.setString(key, u"BusName", Text());
        if (registration == Registration::BusNameNotAString)
            registry.setValue(key, u"BusName", {platform::REG_DWORD, platform::Bytes(4, '\1')});
    }

    support::MemoryRegistry registry;
    RecordingConnector connector;
    platform::RegisteredAutomation automation{registry, connector};
};

// ---------------------------------------------------------------------------------------------

struct ResolvedCase {
    // Becomes the last part of the test's name, so it must be unique in its table and consist of
    // letters and digits.
    const char* name;
    const char* progId;
};

// GoogleTest finds this overload by the type of its argument and prints the row's name in place of
// its raw bytes.
void PrintTo(const ResolvedCase& row, std::ostream* out) { *out << row.name; }

class ARegisteredProgId : public AnAutomation, public testing::WithParamInterface<ResolvedCase> {};

TEST_P(ARegisteredProgId, ReachesItsServerThroughTheConnector) {
    const Text progId = runtime::ascii(GetParam().progId);
    registerServer(progId, Registration::Complete);

    const auto object = automation.CreateObject(progId);

    EXPECT_EQ(object, connector.object);
    // Comparing the whole log also shows that the connector was called exactly once.
    EXPECT_EQ(connector.log, Lines{connectLine(progId)});
}

// The last ProgID has 39 characters, the greatest length accepted; the failure table holds its
// counterpart with 40.
const ResolvedCase resolvedCases[] = {
    {"TheHostsProgId", "Kestrum.Application"},
    {"VersionedProgId", "Kestrum.Application.7"},
    {"ProgIdOfTheLongestLength", "K23456789012345678901234567890123456789"},
};

INSTANTIATE_TEST_SUITE_P(ProgIds, ARegisteredProgId, testing::ValuesIn(resolvedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* progId;
    // Where this differs from progId, a valid registration exists elsewhere, and the lookup must
    // not end up using it.
    const char* registeredKey;  // the key below Classes that holds a registration
    Registration registration;
    // A part of the description is enough, so the wording around it may change.
    const char* what;
    bool namesTheFix;  // the description tells how to register the server
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class AnUnusableProgId : public AnAutomation, public testing::WithParamInterface<FailureCase> {};

TEST_P(AnUnusableProgId, CannotCreateTheObjectAndSaysWhy) {
    const FailureCase& row = GetParam();
    registerServer(runtime::ascii(row.registeredKey), row.registration);
    try {
        automation.CreateObject(runtime::ascii(row.progId));
        // Returns from the test at once, so the check of the connector's log below is reached only
        // after an error was caught.
        FAIL() << "the object was created";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::CannotCreateObject).number);
        const Text& description = error.description();
        const auto contains = [&](const Text& part) { return description.find(part) != Text::npos; };
        // The quotes make the check meaningful for the empty ProgID as well, which must appear as
        // a pair of quotes.
        const Text quotedProgId = u"\"" + runtime::ascii(row.progId) + u"\"";
        EXPECT_TRUE(contains(quotedProgId)) << error.what();
        EXPECT_TRUE(contains(runtime::ascii(row.what))) << error.what();
        // Checks both directions: the hint must appear where registering the server would help,
        // and must be absent where the ProgID itself is malformed.
        EXPECT_EQ(contains(u"run: kestrum-host --register"), row.namesTheFix) << error.what();
    }
    // The failure has to come before any attempt to reach a server.
    EXPECT_TRUE(connector.log.empty());
}

// The first five rows have a well-formed ProgID and a missing or defective registration; an empty
// or non-string BusName is reported like an absent one. The other seven have a malformed ProgID
// beside a complete registration. Five of them are even registered under that very name, so the
// refusal can come only from the form of the ProgID.
const FailureCase failureCases[] = {
    {"NoRegistration", "Kestrum.Application", "Other.Application", Registration::Complete, "is not registered", true},
    {"RegistrationWithoutBusName", "Kestrum.Application", "Kestrum.Application", Registration::WithoutBusName,
     "lacks the string value \"BusName\"", true},
    {"RegistrationWithoutObjectPath", "Kestrum.Application", "Kestrum.Application", Registration::WithoutObjectPath,
     "lacks the string value \"ObjectPath\"", true},
    {"RegistrationWithAnEmptyBusName", "Kestrum.Application", "Kestrum.Application", Registration::EmptyBusName,
     "lacks the string value \"BusName\"", true},
    {"RegistrationWhoseBusNameIsNoString", "Kestrum.Application", "Kestrum.Application",
     Registration::BusNameNotAString, "lacks the string value \"BusName\"", true},
    {"ProgIdWithABackslash", "Kestrum\\Application", "Kestrum\\Application", Registration::Complete,
     "is not a ProgID", false},
    {"ProgIdThatLeavesClasses", "..\\..\\Kestrum", "Kestrum", Registration::Complete, "is not a ProgID", false},
    {"EmptyProgId", "", "Kestrum.Application", Registration::Complete, "is not a ProgID", false},
    {"ProgIdStartingWithADigit", "7Kestrum.Application", "7Kestrum.Application", Registration::Complete,
     "is not a ProgID", false},
    {"FileTypeInPlaceOfAProgId", ".reg", ".reg", Registration::Complete, "is not a ProgID", false},
    {"ProgIdWithABlank", "Kestrum Application", "Kestrum Application", Registration::Complete, "is not a ProgID",
     false},
    {"ProgIdLongerThanTheLimit", "K234567890123456789012345678901234567890", "K234567890123456789012345678901234567890",
     Registration::Complete, "is not a ProgID", false},
};

INSTANTIATE_TEST_SUITE_P(ProgIds, AnUnusableProgId, testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
