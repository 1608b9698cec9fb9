// Object creation by ProgID: the class registration in the registry, and its errors.
#include "platform/automation.h"
#include "runtime/errors.h"
#include "support/memory_registry.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <ostream>

namespace {

const QString classesKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\");
const QString busName = QStringLiteral("org.kestrum.Host1");
const QString objectPath = QStringLiteral("/org/kestrum/Host1");

class ServerObject : public runtime::Object {};

class RecordingConnector : public platform::ServerConnector {
public:
    runtime::ObjectRef<runtime::Object> connect(const platform::ServerRegistration& registration) override {
        log.append(
            QStringLiteral("connect %1 %2 %3").arg(registration.progId, registration.busName, registration.objectPath));
        return object;
    }

    QStringList log;
    runtime::ObjectRef<runtime::Object> object{std::make_shared<ServerObject>()};
};

enum class Registration { None, Complete, WithoutBusName, WithoutObjectPath, EmptyBusName, BusNameNotAString };

class AnAutomation : public testing::Test {
protected:
    // Writes the registration under the key that `keyName` names below Classes.
    void registerServer(const QString& keyName, Registration registration) {
        const QString key = classesKey + keyName + QStringLiteral("\\DBusServer");
        if (registration == Registration::None) return;
        registry.createKey(key);
        if (registration != Registration::WithoutBusName) registry.setString(key, QStringLiteral("BusName"), busName);
        if (registration != Registration::WithoutObjectPath)
            registry.setString(key, QStringLiteral("ObjectPath"), objectPath);
        if (registration == Registration::EmptyBusName) registry.setString(key, QStringLiteral("BusName"), QString());
        if (registration == Registration::BusNameNotAString)
            registry.setValue(key, QStringLiteral("BusName"), {platform::REG_DWORD, QByteArray(4, '\1')});
    }

    support::MemoryRegistry registry;
    RecordingConnector connector;
    platform::RegisteredAutomation automation{registry, connector};
};

// ---------------------------------------------------------------------------------------------

struct ResolvedCase {
    const char* name;
    const char* progId;
};

void PrintTo(const ResolvedCase& row, std::ostream* out) { *out << row.name; }

class ARegisteredProgId : public AnAutomation, public testing::WithParamInterface<ResolvedCase> {};

TEST_P(ARegisteredProgId, ReachesItsServerThroughTheConnector) {
    const QString progId = QString::fromLatin1(GetParam().progId);
    registerServer(progId, Registration::Complete);

    const auto object = automation.CreateObject(progId);

    EXPECT_EQ(object, connector.object);
    EXPECT_EQ(connector.log, QStringList({QStringLiteral("connect %1 %2 %3").arg(progId, busName, objectPath)}));
}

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
    const char* registeredKey;  // the key below Classes that holds a registration
    Registration registration;
    const char* what;
    bool namesTheFix;  // the description tells how to register the server
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class AnUnusableProgId : public AnAutomation, public testing::WithParamInterface<FailureCase> {};

TEST_P(AnUnusableProgId, CannotCreateTheObjectAndSaysWhy) {
    const FailureCase& row = GetParam();
    registerServer(QString::fromLatin1(row.registeredKey), row.registration);
    try {
        automation.CreateObject(QString::fromLatin1(row.progId));
        FAIL() << "the object was created";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), runtime::standardError(runtime::ErrorCode::CannotCreateObject).number);
        const QString& description = error.description();
        const QString quotedProgId = QStringLiteral("\"%1\"").arg(QString::fromLatin1(row.progId));
        EXPECT_TRUE(description.contains(quotedProgId)) << error.what();
        EXPECT_TRUE(description.contains(QString::fromLatin1(row.what))) << error.what();
        EXPECT_EQ(description.contains(QStringLiteral("run: kestrum-host --register")), row.namesTheFix)
            << error.what();
    }
    EXPECT_TRUE(connector.log.isEmpty());
}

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
