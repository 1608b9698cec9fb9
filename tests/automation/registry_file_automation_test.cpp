// Object creation as the programs do it: through the registry file, read at each creation.
#include "platform/regfile/regfile_automation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ServerObject : public runtime::Object {};

class CountingConnector : public platform::ServerConnector {
public:
    runtime::ObjectRef<runtime::Object> connect(const platform::ServerRegistration& registration) override {
        connected.append(registration.busName + QLatin1Char(' ') + registration.objectPath);
        return runtime::ObjectRef<runtime::Object>(std::make_shared<ServerObject>());
    }
    QStringList connected;
};

class ARegistryFileAutomation : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("HKEY_CURRENT_USER.reg"));
        ::setenv("KESTRUM_REGISTRY", path.toLocal8Bit().constData(), 1);
    }
    void TearDown() override { ::unsetenv("KESTRUM_REGISTRY"); }

    void write(const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    int createNumber() {
        try {
            automation.CreateObject(QStringLiteral("Kestrum.Application"));
        } catch (const runtime::RuntimeError& error) {
            return error.number();
        }
        return 0;
    }

    QTemporaryDir folder;
    QString path;
    CountingConnector connector;
    regfile::RegistryFileAutomation automation{connector};
};

const QByteArray registration =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Classes\\Kestrum.Application\\DBusServer]\r\n"
    "\"BusName\"=\"org.kestrum.Host1\"\r\n"
    "\"ObjectPath\"=\"/org/kestrum/Host1\"\r\n";

TEST_F(ARegistryFileAutomation, FindsARegistrationWrittenAfterItStarted) {
    EXPECT_EQ(createNumber(), 429);  // no file yet: an empty registry
    write(registration);
    EXPECT_EQ(createNumber(), 0);
    EXPECT_EQ(connector.connected, QStringList{"org.kestrum.Host1 /org/kestrum/Host1"});
}

TEST_F(ARegistryFileAutomation, CannotCreateTheObjectFromADamagedFile) {
    write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\r\n\"BusName\"=\"unterminated\r\n");
    try {
        automation.CreateObject(QStringLiteral("Kestrum.Application"));
        FAIL() << "expected the cannot-create-object error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), 429);
        EXPECT_TRUE(error.description().contains(QStringLiteral("HKEY_CURRENT_USER.reg:3"))) << error.what();
    }
    EXPECT_TRUE(connector.connected.isEmpty());
}

TEST(AnUnreachableServer, CannotBeCreatedAndSaysWhichServerItIs) {
    regfile::UnreachableServerConnector connector;
    try {
        connector.connect({QStringLiteral("Kestrum.Application"), QStringLiteral("org.kestrum.Host1"),
                           QStringLiteral("/org/kestrum/Host1")});
        FAIL() << "expected the cannot-create-object error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), 429);
        EXPECT_TRUE(error.description().contains(QStringLiteral("org.kestrum.Host1"))) << error.what();
    }
}

}  // namespace
