// kestrum-host.exe: the stand-in host as a COM local server (host_server.h).
//
//   kestrum-host.exe /RegServer     registers it for the current user (host_registration.h)
//   kestrum-host.exe /UnregServer   removes that registration
//   kestrum-host.exe -Embedding     serves clients; COM starts it so. Without options it serves too,
//                                   so a host started by hand is one that clients join.
// Options take "/" or "-" and any case, as COM servers' do. The exit status is 0, or 1 with the
// reason on standard error.
#include "host/com/host_registration.h"
#include "host/com/host_server.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace host::com;

std::vector<std::wstring> commandLineArguments() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result;
    for (int i = 1; arguments && i < count; ++i) result.emplace_back(arguments[i]);
    LocalFree(arguments);
    return result;
}

bool isOption(const std::wstring& argument, const wchar_t* name) {
    return argument.size() > 1 && (argument[0] == L'/' || argument[0] == L'-') &&
           _wcsicmp(argument.c_str() + 1, name) == 0;
}

class OpenKey {
public:
    OpenKey(HKEY root, const wchar_t* name, REGSAM access) {
        if (RegCreateKeyExW(root, name, 0, nullptr, 0, access, nullptr, &key_, nullptr) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const noexcept { return key_; }

private:
    HKEY key_ = nullptr;
};

int manageRegistration(bool registering) {
    const REGSAM access = KEY_READ | KEY_WRITE;
    const OpenKey userClasses(HKEY_CURRENT_USER, L"Software\\Classes", access);
    // Writable only where the user may write the machine's classes (an administrator; any user
    // under Wine); needed only where HKEY_CLASSES_ROOT does not show the per-user classes.
    const OpenKey machineClasses(HKEY_LOCAL_MACHINE, L"Software\\Classes", access);
    const RegistrationRoots roots{userClasses.get(), machineClasses.get(), HKEY_CURRENT_USER, HKEY_CLASSES_ROOT};
    std::ostringstream report;
    try {
        if (!roots.userClasses) throw RegistrationError("HKEY_CURRENT_USER\\Software\\Classes cannot be opened");
        if (registering)
            registerHost(roots, currentPlaces(), report);
        else
            unregisterHost(roots, currentPlaces(), report);
    } catch (const std::exception& error) {
        std::fputs(report.str().c_str(), stdout);
        std::fprintf(stderr, "kestrum-host: %s: %s\n", registering ? "/RegServer" : "/UnregServer", error.what());
        return 1;
    }
    std::fputs(report.str().c_str(), stdout);
    return 0;
}

}  // namespace

int main() {
    const std::vector<std::wstring> arguments = commandLineArguments();
    for (const std::wstring& argument : arguments) {
        if (isOption(argument, L"RegServer")) return manageRegistration(true);
        if (isOption(argument, L"UnregServer")) return manageRegistration(false);
    }
    for (const std::wstring& argument : arguments) {
        if (!isOption(argument, L"Embedding") && !isOption(argument, L"Automation")) {
            std::fprintf(stderr, "kestrum-host: unknown option; use /RegServer, /UnregServer or -Embedding\n");
            return 1;
        }
    }
    return serve(idleTimeFromEnvironment());
}
