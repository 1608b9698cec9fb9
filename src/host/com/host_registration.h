// The host's registration for the current user, written by /RegServer and removed by /UnregServer:
//
//   HKCU\Software\Classes\Kestrum.Application                     (default) "Kestrum Application"
//   HKCU\Software\Classes\Kestrum.Application\CLSID               (default) the CLSID
//   HKCU\Software\Classes\CLSID\{CLSID}                           (default) "Kestrum Application"
//   HKCU\Software\Classes\CLSID\{CLSID}\LocalServer32             (default) the host's full path, quoted
//   HKCU\Software\Classes\CLSID\{CLSID}\ProgID                    (default) "Kestrum.Application"
//   HKCU\Software\Classes\CLSID\{CLSID}\TypeLib                   (default) the type library's LIBID
//   HKCU\Software\Classes\TypeLib\{LIBID}\1.0                      (default) "Kestrum Type Library"
//   HKCU\Software\Classes\TypeLib\{LIBID}\1.0\0\win32             (default) the host's full path
//   HKCU\Software\Classes\TypeLib\{LIBID}\1.0\FLAGS                (default) "0"
//   HKCU\Software\Classes\TypeLib\{LIBID}\1.0\HELPDIR              (default) the host's folder
//   HKCU\Software\Classes\.kno                                    (default) "Kestrum.OutputDocument"
//   HKCU\Software\Classes\Kestrum.OutputDocument                  (default) "Kestrum Output Document"
//   HKCU\Software\Classes\Kestrum.OutputDocument\DefaultIcon      (default) the host's path, quoted, ",0"
//   HKCU\Software\Classes\Kestrum.OutputDocument\shell\open\command  (default) the host's path, quoted, " \"%1\""
//   HKCU\Software\Kestrum\Kestrum for Windows\7.0\Kestrumwin      Directory      the host's folder
//   HKCU\Software\Kestrum\Kestrum for Windows\7.0\Setup           LongFileNames  "1"
//
// Windows shows the per-user classes in HKEY_CLASSES_ROOT; where it then still does not show the
// class (Wine 8 does not merge them), the ten class entries and the file type's go under
// HKLM\Software\Classes too.
// The host's folder holds the sample data files "Employee data.sav" and "bank.sav"; registering
// writes them there with the engine's own generator when either is missing.
//
// Unregistering removes each value only where it still holds what registering wrote, then each
// key that it leaves empty (never CLSID, TypeLib or Software themselves); keys and values of
// others stay, and so do the sample files.
#pragma once

#include <windows.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace host::com {

// The file type of output documents, which a person opens by a double click.
inline constexpr wchar_t outputFileExtension[] = L".kno";
inline constexpr wchar_t outputFileProgId[] = L"Kestrum.OutputDocument";
inline constexpr wchar_t outputFileTypeName[] = L"Kestrum Output Document";

// A registration that cannot be made; what() says why, for a person.
class RegistrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An open registry key, closed on every path out; the one key handle of the host's Windows code.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegistryKey& operator=(RegistryKey&&) = delete;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY get() const noexcept { return key_; }
    HKEY* put() noexcept { return &key_; }

private:
    HKEY key_ = nullptr;
};

// The key `name` below `root`, made when missing; an empty RegistryKey when it cannot be opened.
RegistryKey createKey(HKEY root, std::string_view name, REGSAM access);

// The keys that registration writes below, open for reading and writing. The tests point them at
// keys of their own.
struct RegistrationRoots {
    HKEY userClasses;     // HKCU\Software\Classes
    HKEY machineClasses;  // HKLM\Software\Classes
    HKEY user;            // HKCU
    HKEY classesRoot;     // HKEY_CLASSES_ROOT, read only: whether it shows the class
};

struct RegistrationPlaces {
    std::wstring executable;    // the host's full path
    std::wstring sampleFolder;  // where the sample files are, without a trailing separator
};

// The running host's path and its own folder.
RegistrationPlaces currentPlaces();

// Each says what it did on `report`, one line a change.
void registerHost(const RegistrationRoots& roots, const RegistrationPlaces& places, std::ostream& report);
void unregisterHost(const RegistrationRoots& roots, const RegistrationPlaces& places, std::ostream& report);

}  // namespace host::com
