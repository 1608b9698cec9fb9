// /RegServer registers the .kno file type beside the class, so that a double-clicked output document
// opens in the host's window, and /UnregServer takes exactly that away again.
#include "host/com/host_registration.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr wchar_t testRoot[] = L"Software\\Tessaly tests\\win32gui file type";

// A null value name reads the key's default value. A missing key, a value that is not a string, or
// text too long for the buffer all come back as an empty optional.
std::optional<std::wstring> defaultValueOf(HKEY root, const std::wstring& key) {
    wchar_t data[1024] = L"";
    DWORD bytes = sizeof data;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS) return {};
    return std::wstring(data);
}

class TheFileType : public testing::Test {
protected:
    TheFileType() {
        // Clears what an interrupted earlier run may have left, so the test starts from empty
        // roots.
        RegDeleteTreeW(HKEY_CURRENT_USER, testRoot);
        RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(testRoot) + L"\\classes").c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, classes.put(), nullptr);
        RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(testRoot) + L"\\user").c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, user.put(), nullptr);
        wchar_t folder[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, folder);
        places = {L"C:\\Program Files\\Tessaly\\kestrum-host.exe", std::wstring(folder) + L"kestrum-file-type-test"};
        CreateDirectoryW(places.sampleFolder.c_str(), nullptr);
    }
    // This runs before the RegistryKey members are destroyed; Windows lets a key be deleted while
    // handles to it are open.
    ~TheFileType() override { RegDeleteTreeW(HKEY_CURRENT_USER, testRoot); }

    host::com::RegistryKey classes, user;
    host::com::RegistrationPlaces places;
    std::ostringstream report;
};

TEST_F(TheFileType, OpensAKnoWithTheHostAndGoesWithTheRegistration) {
    // The classes root shows these classes, as on Windows: nothing under the machine's.
    const host::com::RegistrationRoots roots{classes.get(), nullptr, user.get(), classes.get()};
    host::com::registerHost(roots, places, report);
    EXPECT_EQ(defaultValueOf(classes.get(), L".kno"), L"Kestrum.OutputDocument");
    EXPECT_EQ(defaultValueOf(classes.get(), L"Kestrum.OutputDocument"), L"Kestrum Output Document");
    // Both the program path and %1 are quoted, so paths with spaces each stay a single argument.
    EXPECT_EQ(defaultValueOf(classes.get(), L"Kestrum.OutputDocument\\shell\\open\\command"),
              L"\"C:\\Program Files\\Tessaly\\kestrum-host.exe\" \"%1\"");

    host::com::unregisterHost(roots, places, report);
    EXPECT_EQ(defaultValueOf(classes.get(), L".kno"), std::nullopt);
    HKEY left = nullptr;
    // The whole key has to be gone, not just its default value, so this tries to open it.
    EXPECT_NE(RegOpenKeyExW(classes.get(), L"Kestrum.OutputDocument", 0, KEY_READ, &left), ERROR_SUCCESS);
    if (left) RegCloseKey(left);
}

}  // namespace
