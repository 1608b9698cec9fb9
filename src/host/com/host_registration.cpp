/*
 * Turns the host's executable path and sample folder into lists of registry values, and writes
 * those lists or takes them back out. Registering and unregistering build their lists from the
 * same functions, so a value is recognised for removal by comparing it with what would be written
 * today. Writing goes to the per-user classes first, reads the merged view back, and repeats under
 * the machine's classes only if the class is not visible there. Failures surface as
 * RegistrationError, and each completed change has its line in the report.
 */
#include "host/com/host_registration.h"

#include "host/com/host_class.h"
#include "host/engine/data/sample_data.h"
#include "host/registry_paths.h"
#include "platform/win32/com/com_handles.h"
#include "runtime/errors.h"
#include "runtime/text.h"

#include <optional>
#include <string_view>
#include <vector>

namespace host::com {
namespace {

using platform::com::textOf;
using platform::com::wideOf;

// Keys that others share: never removed, even when unregistering leaves them empty.
constexpr std::wstring_view sharedKeys[] = {L"CLSID", L"Software", L"TypeLib"};

// The registry's names are ASCII (host/registry_paths.h), so each char is its wide char.
std::wstring wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// One string value, with its key relative to a root that is passed separately, so that the same
// list serves both the per-user and the machine's classes.
struct Entry {
    std::wstring key;
    std::optional<std::wstring> name;  // none for the key's default value
    std::wstring data;

    // The pointer belongs to this entry and is good only while the entry lives unchanged. Null is
    // how the registry functions ask for the default value.
    const wchar_t* valueName() const noexcept { return name ? name->c_str() : nullptr; }
};

std::string utf8(std::wstring_view wide) { return runtime::toUtf8(textOf(wide)); }

std::string describe(std::wstring_view rootName, const Entry& entry) {
    return utf8(rootName) + "\\" + utf8(entry.key) + " " + (entry.name ? "\"" + utf8(*entry.name) + "\"" : "(default)");
}

std::string codeText(LONG code) { return "system error " + std::to_string(code); }

// Creates the key with any missing parents, then sets the value, replacing what was there. The
// report line comes last, so it appears only for a value that was really written.
void writeValue(HKEY root, std::wstring_view rootName, const Entry& entry, std::ostream& report) {
    RegistryKey key;
    LONG result = RegCreateKeyExW(root, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    // The byte count includes the terminating null, as REG_SZ requires: "1" is stored as (1 + 1) *
    // 2 = 4 bytes.
    if (result == ERROR_SUCCESS)
        result = RegSetValueExW(key.get(), entry.valueName(), 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.data.c_str()),
                                static_cast<DWORD>((entry.data.size() + 1) * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS)
        throw RegistrationError("cannot write " + describe(rootName, entry) + " (" + codeText(result) + ")");
    report << "wrote " << describe(rootName, entry) << " = " << utf8(entry.data) << '\n';
}

// Gives none for a null root, a key that cannot be opened, a missing value or one that is not
// REG_SZ, so callers can compare the result directly with the text they expect.
std::optional<std::wstring> readValue(HKEY root, const std::wstring& keyName, const wchar_t* name) {
    RegistryKey key;
    if (!root || RegOpenKeyExW(root, keyName.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    // One character more than the reported size, which also covers an odd byte count. The stored
    // text "0" reports 4 bytes, so the buffer holds 3 characters; the second query gives 4 bytes
    // again, the text shrinks to 2 characters, and the loop below strips the stored null to leave
    // "0".
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LONG result = RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
    if (result != ERROR_SUCCESS) return {};
    data.resize(bytes / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return data;
}

// A key that cannot be opened or queried counts as not empty, so doubt leads to keeping it. Values
// must be counted as well as subkeys, because RegDeleteKeyW refuses a key with subkeys but deletes
// one that still has values.
bool isEmpty(HKEY root, const std::wstring& keyName) {
    RegistryKey key;
    if (RegOpenKeyExW(root, keyName.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys == 0 && values == 0;
}

// Compares the whole path below the root, ignoring case as the registry does. "CLSID" is shared,
// while "Kestrum.Application\CLSID" is not and may be removed.
bool isShared(std::wstring_view keyName) {
    for (std::wstring_view shared : sharedKeys)
        if (_wcsicmp(std::wstring(keyName).c_str(), std::wstring(shared).c_str()) == 0) return true;
    return false;
}

// The key and then each parent that it leaves empty, up to a shared one.
void removeEmptyKeys(HKEY root, std::wstring_view rootName, std::wstring keyName, std::ostream& report) {
    while (!keyName.empty() && !isShared(keyName) && isEmpty(root, keyName)) {
        if (RegDeleteKeyW(root, keyName.c_str()) != ERROR_SUCCESS) return;
        report << "removed " << utf8(rootName) << "\\" << utf8(keyName) << '\n';
        // Cuts the last path component to move to the parent:
        // "Kestrum.OutputDocument\shell\open\command" becomes "Kestrum.OutputDocument\shell\open".
        // A name without a separator becomes empty, which ends the loop.
        const std::size_t separator = keyName.rfind(L'\\');
        keyName.resize(separator == std::wstring::npos ? 0 : separator);
    }
}

void removeValue(HKEY root, std::wstring_view rootName, const Entry& entry, std::ostream& report) {
    // A missing value reads as none, which differs from any text, so it is skipped just like a
    // value that someone else has changed. A null root is skipped too, which lets unregistering
    // run without access to the machine's classes.
    if (!root || readValue(root, entry.key, entry.valueName()) != entry.data) return;
    {
        // The inner scope closes this handle before removeEmptyKeys runs, since a deleted key does
        // not fully go away while a handle to it is open.
        RegistryKey key;
        LONG result = RegOpenKeyExW(root, entry.key.c_str(), 0, KEY_SET_VALUE, key.put());
        if (result == ERROR_SUCCESS) result = RegDeleteValueW(key.get(), entry.valueName());
        if (result != ERROR_SUCCESS)
            throw RegistrationError("cannot remove " + describe(rootName, entry) + " (" + codeText(result) + ")");
    }
    report << "removed " << describe(rootName, entry) << '\n';
    removeEmptyKeys(root, rootName, entry.key, report);
}

// The quotes keep a path with spaces together as one program name. showsClass compares against
// this same text, so both must go on using this function.
std::wstring localServerCommand(const RegistrationPlaces& places) { return L"\"" + places.executable + L"\""; }

// Parents stand before their subkeys. Changing a text here also changes what unregistering
// recognises: values written with the old text would then be left in place.
std::vector<Entry> classEntries(const RegistrationPlaces& places) {
    const std::wstring classKey = std::wstring(L"CLSID\\") + hostClassIdText;
    const std::wstring libraryKey = std::wstring(L"TypeLib\\") + typeLibraryIdText + L"\\" + typeLibraryVersion;
    const std::wstring friendlyName = wide(registry::friendlyName);
    return {
        {hostProgId, std::nullopt, friendlyName},
        {std::wstring(hostProgId) + L"\\CLSID", std::nullopt, hostClassIdText},
        {classKey, std::nullopt, friendlyName},
        {classKey + L"\\LocalServer32", std::nullopt, localServerCommand(places)},
        {classKey + L"\\ProgID", std::nullopt, hostProgId},
        {classKey + L"\\TypeLib", std::nullopt, typeLibraryIdText},
        // The type library, in the host's own resources.
        {libraryKey, std::nullopt, typeLibraryName},
        {libraryKey + L"\\0\\win32", std::nullopt, places.executable},
        {libraryKey + L"\\FLAGS", std::nullopt, L"0"},
        {libraryKey + L"\\HELPDIR", std::nullopt, places.sampleFolder},
    };
}

// The .kno file type: a double-clicked output document opens in the host's window (main.cpp).
std::vector<Entry> fileTypeEntries(const RegistrationPlaces& places) {
    const std::wstring type = outputFileProgId;
    return {
        {outputFileExtension, std::nullopt, type},
        {type, std::nullopt, outputFileTypeName},
        {type + L"\\DefaultIcon", std::nullopt, localServerCommand(places) + L",0"},
        {type + L"\\shell\\open\\command", std::nullopt, localServerCommand(places) + L" \"%1\""},
    };
}

std::vector<Entry> classAndFileTypeEntries(const RegistrationPlaces& places) {
    std::vector<Entry> entries = classEntries(places);
    for (Entry& entry : fileTypeEntries(places)) entries.push_back(std::move(entry));
    return entries;
}

// These keys are relative to the user's root, not to a classes key, so they must not be mixed into
// the class lists.
std::vector<Entry> hostEntries(const RegistrationPlaces& places) {
    return {
        {wide(registry::directoryKey), wide(registry::directoryValue), places.sampleFolder},
        {wide(registry::setupKey), wide(registry::longFileNamesValue), wide(registry::longFileNamesOn)},
    };
}

// Both links must match: the ProgID to the class, and the class to this very executable. A
// registration left by a copy in another folder therefore counts as not shown.
bool showsClass(HKEY classesRoot, const RegistrationPlaces& places) {
    return readValue(classesRoot, std::wstring(hostProgId) + L"\\CLSID", nullptr) == hostClassIdText &&
           readValue(classesRoot, std::wstring(L"CLSID\\") + hostClassIdText + L"\\LocalServer32", nullptr) ==
               localServerCommand(places);
}

// False for a folder of that name, and also when the attributes cannot be read for whatever
// reason.
bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The generator runs when either file is missing. Its RuntimeError is turned into a
// RegistrationError, so callers get the reason with its context; other exceptions pass through.
void writeMissingSamples(const RegistrationPlaces& places, std::ostream& report) {
    const std::wstring prefix = places.sampleFolder + L"\\";
    if (fileExists(prefix + L"Employee data.sav") && fileExists(prefix + L"bank.sav")) return;
    try {
        for (const std::string& written : engine::writeSampleData(utf8(places.sampleFolder)))
            report << "wrote " << written << '\n';
    } catch (const runtime::RuntimeError& error) {
        throw RegistrationError(std::string("cannot write the sample data files: ") + error.what());
    }
}

// These names only label report lines and errors. The keys actually used come from
// RegistrationRoots, so the two must be kept in step.
const std::wstring userClassesName = L"HKEY_CURRENT_USER\\" + wide(registry::classesKey);
const std::wstring machineClassesName = L"HKEY_LOCAL_MACHINE\\" + wide(registry::classesKey);
constexpr wchar_t userName[] = L"HKEY_CURRENT_USER";

}  // namespace

// On failure the handle is set to null, so callers test get() and the destructor has nothing to
// close.
RegistryKey createKey(HKEY root, std::string_view name, REGSAM access) {
    RegistryKey key;
    if (RegCreateKeyExW(root, wide(name).c_str(), 0, nullptr, 0, access, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        *key.put() = nullptr;
    return key;
}

RegistrationPlaces currentPlaces() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length proves the path complete. Otherwise the buffer doubles, from 260 to 520
        // and so on, and the call is repeated.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw RegistrationError("the host cannot find its own path (GetModuleFileNameW)");
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    return {path, separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator)};
}

void registerHost(const RegistrationRoots& roots, const RegistrationPlaces& places, std::ostream& report) {
    // Comes first so that a failure to write the samples stops registration before any value is
    // written.
    writeMissingSamples(places, report);
    const std::vector<Entry> classes = classAndFileTypeEntries(places);
    for (const Entry& entry : classes) writeValue(roots.userClasses, userClassesName, entry, report);
    // Must follow the per-user writes, since it tests whether they have become visible. A null
    // machine root matters only when this check fails.
    if (!showsClass(roots.classesRoot, places)) {
        if (!roots.machineClasses)
            throw RegistrationError("HKEY_CLASSES_ROOT does not show the per-user class, and " +
                                    utf8(machineClassesName) + " cannot be written");
        for (const Entry& entry : classes) writeValue(roots.machineClasses, machineClassesName, entry, report);
    }
    // A failure at any step throws and leaves the earlier values in place; the report already
    // names them.
    for (const Entry& entry : hostEntries(places)) writeValue(roots.user, userName, entry, report);
}

void unregisterHost(const RegistrationRoots& roots, const RegistrationPlaces& places, std::ostream& report) {
    const std::vector<Entry> classes = classAndFileTypeEntries(places);
    const std::vector<Entry> host = hostEntries(places);
    // Runs the lists backwards, so subkeys go before their parents. The first value that cannot be
    // removed throws and ends the run, with the remaining entries untouched.
    for (auto entry = host.rbegin(); entry != host.rend(); ++entry) removeValue(roots.user, userName, *entry, report);
    for (auto entry = classes.rbegin(); entry != classes.rend(); ++entry) {
        removeValue(roots.machineClasses, machineClassesName, *entry, report);
        removeValue(roots.userClasses, userClassesName, *entry, report);
    }
}

}  // namespace host::com
