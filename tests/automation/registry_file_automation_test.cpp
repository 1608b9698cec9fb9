// Object creation as the programs do it: through the registry file, read at each creation.
#include "platform/regfile/regfile_automation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using runtime::Text;
using testing::HasSubstr;

class ServerObject : public runtime::Object {};

class CountingConnector : public platform::ServerConnector {
public:
    runtime::ObjectRef<runtime::Object> connect(const platform::ServerRegistration& registration) override {
        connected.push_back(registration.busName + u' ' + registration.objectPath);
        return runtime::ObjectRef<runtime::Object>(std::make_shared<ServerObject>());
    }
    std::vector<Text> connected;
};

class ARegistryFileAutomation : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "registry-automation-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr) << std::generic_category().message(errno);
        folder = name;
        path = folder / "HKEY_CURRENT_USER.reg";
        ::setenv("KESTRUM_REGISTRY", path.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KESTRUM_REGISTRY");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void write(std::string_view text) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(file.is_open());
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    int createNumber() {
        try {
            automation.CreateObject(u"Kestrum.Application");
        } catch (const runtime::RuntimeError& error) {
            return error.number();
        }
        return 0;
    }

    fs::path folder;
    fs::path path;
    CountingConnector connector;
    regfile::RegistryFileAutomation automation{connector};
};

const std::string registration =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Classes\\Kestrum.Application\\DBusServer]\r\n"
    "\"BusName\"=\"org.kestrum.Host1\"\r\n"
    "\"ObjectPath\"=\"/org/kestrum/Host1\"\r\n";

TEST_F(ARegistryFileAutomation, FindsARegistrationWrittenAfterItStarted) {
    EXPECT_EQ(createNumber(), 429);  // no file yet: an empty registry
    write(registration);
    EXPECT_EQ(createNumber(), 0);
    EXPECT_EQ(connector.connected, std::vector<Text>{u"org.kestrum.Host1 /org/kestrum/Host1"});
}

TEST_F(ARegistryFileAutomation, CannotCreateTheObjectFromADamagedFile) {
    write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\r\n\"BusName\"=\"unterminated\r\n");
    try {
        automation.CreateObject(u"Kestrum.Application");
        FAIL() << "expected the cannot-create-object error";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.number(), 429);
        EXPECT_THAT(error.descriptionUtf8(), HasSubstr("HKEY_CURRENT_USER.reg:3"));
    }
    EXPECT_TRUE(connector.connected.empty());
}

}  // namespace
