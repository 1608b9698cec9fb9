// The registry functions over the system's registry, against a key that the test writes under
// HKEY_CURRENT_USER\Software and deletes again: result codes, sizes and the caller's buffer.
//
// <windows.h> makes macros of the registry's names, so the system's ERROR_SUCCESS, REG_SZ and the others
// stand here for the interface's constants of the same names and values.
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Bytes;
using platform::win32::Win32Registry;

constexpr std::int32_t bufferSize = 255;  // as the applet offers it
constexpr std::uint32_t accessMask = 0x3F;
// The interface has a handle type of its own, platform::HKEY. The setup below uses the system's
// HKEY instead, and the two are not mixed.
constexpr platform::HKEY currentUser = 0x80000001u;

// The process id keeps runs at the same time apart. The part after the first backslash is the
// key's name below Software, which a later test cuts out.
const std::string testKey = "Software\\TessalyRegistryTest-" + std::to_string(GetCurrentProcessId());

// The size is in bytes, not characters. A failed assertion leaves only this helper, and the caller
// goes on to the next value.
void setValue(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

// The values are written with the system's calls and not through Win32Registry, so a fault there
// cannot hide itself. AQuery inherits the two static functions, so the key is made and deleted
// once for each of the two suites.
class ARegistry : public testing::Test {
protected:
    static void SetUpTestSuite() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, testKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        const std::wstring directory = L"C:\\STATS";
        // Eight characters and the zero, two bytes each, make 18 bytes stored; the ANSI query
        // below counts the same string as 9.
        setValue(key, L"Directory", REG_SZ, directory.c_str(), static_cast<DWORD>((directory.size() + 1) * 2));
        // The system adds the zero that a writer left out when a zero follows the data, so none follows here.
        const std::wstring unterminated = directory + L"!";
        // 16 bytes: the eight characters without a zero. The "!" is in memory but is not stored.
        setValue(key, L"NoZero", REG_SZ, unterminated.c_str(), static_cast<DWORD>(directory.size() * 2));
        setValue(key, L"Empty", REG_SZ, L"", 0);
        const std::wstring longer(300, L'x');
        // 300 characters and the zero come to 301 bytes when read as ANSI, more than the 255
        // offered.
        setValue(key, L"Longer", REG_SZ, longer.c_str(), static_cast<DWORD>((longer.size() + 1) * 2));
        const DWORD one = 1;
        setValue(key, L"LongFileNames", REG_DWORD, &one, sizeof one);
        RegCloseKey(key);
    }
    // This call deletes a key with its values but refuses one that has subkeys, so tests must not
    // create keys below it.
    static void TearDownTestSuite() { RegDeleteKeyA(HKEY_CURRENT_USER, testKey.c_str()); }

    // The caller closes the handle. A failed open is recorded without stopping the test, which
    // then goes on with 0.
    platform::HKEY open() {
        platform::HKEY key = 0;
        EXPECT_EQ(registry.RegOpenKeyExA(currentUser, testKey, 0, accessMask, &key),
                  ERROR_SUCCESS);
        return key;
    }

    Win32Registry registry;
};

struct QueryCase {
    const char* name;
    const char* value;
    std::int32_t result;
    std::uint32_t type;
    Bytes data;  // the buffer's first bytes after the query; for ERROR_MORE_DATA, the whole buffer unchanged
};

class AQuery : public ARegistry, public testing::WithParamInterface<QueryCase> {};

// The buffer starts full of spaces, so a byte written where none belongs shows up. The size goes
// in as the capacity and comes back as the value's length.
TEST_P(AQuery, FillsTheBufferOnlyWhenTheValueFits) {
    const platform::HKEY key = open();
    std::uint32_t type = 0;
    Bytes buffer(bufferSize, ' ');
    std::int32_t size = bufferSize;
    EXPECT_EQ(registry.RegQueryValueExA(key, GetParam().value, 0, &type, &buffer, &size), GetParam().result);
    EXPECT_EQ(registry.RegCloseKey(key), ERROR_SUCCESS);
    if (GetParam().result == ERROR_SUCCESS) {
        EXPECT_EQ(type, GetParam().type);
        EXPECT_EQ(size, static_cast<std::int32_t>(GetParam().data.size()));
        EXPECT_EQ(buffer.substr(0, GetParam().data.size()), GetParam().data);
        // The rest must be untouched: for Directory, 9 bytes of data and then 246 spaces.
        EXPECT_EQ(buffer.substr(GetParam().data.size()), Bytes(bufferSize - GetParam().data.size(), ' '));
    } else if (GetParam().result == ERROR_MORE_DATA) {
        EXPECT_EQ(buffer, GetParam().data);
        // The size has to tell the caller that a bigger buffer is needed.
        EXPECT_GT(size, bufferSize);
    } else {
        // The type is not compared here, so the 0 in the missing value's row has no effect.
        EXPECT_EQ(buffer, Bytes(bufferSize, ' '));
    }
}

// Data that contains zeros is given with its length, because a plain literal would end at the
// first one.
INSTANTIATE_TEST_SUITE_P(
    Values, AQuery,
    testing::Values(QueryCase{"AStringWithItsZero", "Directory", ERROR_SUCCESS, REG_SZ,
                              Bytes("C:\\STATS\0", 9)},
                    QueryCase{"AStringStoredWithoutItsZero", "NoZero", ERROR_SUCCESS, REG_SZ,
                              "C:\\STATS"},
                    QueryCase{"AnEmptyString", "Empty", ERROR_SUCCESS, REG_SZ, ""},
                    QueryCase{"ADword", "LongFileNames", ERROR_SUCCESS, REG_DWORD,
                              Bytes("\1\0\0\0", 4)},
                    QueryCase{"AValueLongerThanTheBuffer", "Longer", ERROR_MORE_DATA, REG_SZ,
                              Bytes(bufferSize, ' ')},
                    QueryCase{"AMissingValue", "Missing", ERROR_FILE_NOT_FOUND, 0, ""}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// With no buffer a size of 0 is not too small: the call succeeds and reports the 4 bytes of a
// DWORD.
TEST_F(ARegistry, GivesTheSizeAndTypeAloneWithoutABuffer) {
    const platform::HKEY key = open();
    std::uint32_t type = 0;
    std::int32_t size = 0;
    EXPECT_EQ(registry.RegQueryValueExA(key, "LongFileNames", 0, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4);
    registry.RegCloseKey(key);
}

TEST_F(ARegistry, OpensAKeyBelowAnOpenedKey) {
    const platform::HKEY software = [&] {
        platform::HKEY key = 0;
        EXPECT_EQ(registry.RegOpenKeyExA(currentUser, "Software", 0, accessMask, &key),
                  ERROR_SUCCESS);
        return key;
    }();
    platform::HKEY key = 0;
    // "Software" has 8 characters, so the cut starts at 9 and leaves the name relative to the
    // opened key.
    EXPECT_EQ(registry.RegOpenKeyExA(software, testKey.substr(testKey.find('\\') + 1), 0, accessMask, &key),
              ERROR_SUCCESS);
    std::int32_t size = 0;
    EXPECT_EQ(registry.RegQueryValueExA(key, "Directory", 0, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(registry.RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(registry.RegCloseKey(software), ERROR_SUCCESS);
}

TEST_F(ARegistry, ReportsAMissingKeyAndLeavesTheHandleCellAlone) {
    // A recognisable value, so that any write to the cell by the failed open is seen.
    platform::HKEY key = 0x1234;
    EXPECT_EQ(registry.RegOpenKeyExA(currentUser, testKey + "\\Missing", 0, accessMask, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, 0x1234u);
}

TEST_F(ARegistry, RefusesHandlesThatAreNotOpen) {
    const platform::HKEY key = open();
    EXPECT_EQ(registry.RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(registry.RegCloseKey(key), ERROR_INVALID_HANDLE);
    std::int32_t size = bufferSize;
    Bytes buffer(bufferSize, ' ');
    EXPECT_EQ(registry.RegQueryValueExA(key, "Directory", 0, nullptr, &buffer, &size), ERROR_INVALID_HANDLE);
    platform::HKEY below = 0;
    // An empty name on an open key would open that key again, so the error can come only from the
    // stale handle.
    EXPECT_EQ(registry.RegOpenKeyExA(key, "", 0, accessMask, &below), ERROR_INVALID_HANDLE);
}

TEST_F(ARegistry, RefusesAReservedArgumentOtherThanZero) {
    const platform::HKEY key = open();
    std::int32_t size = bufferSize;
    Bytes buffer(bufferSize, ' ');
    // The key, value and buffer are all good, which leaves the reserved 1 as the cause of the
    // refusal.
    EXPECT_EQ(registry.RegQueryValueExA(key, "Directory", 1, nullptr, &buffer, &size),
              ERROR_INVALID_PARAMETER);
    registry.RegCloseKey(key);
}

}  // namespace
