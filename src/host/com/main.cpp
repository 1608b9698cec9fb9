// kestrum-host.exe: the stand-in host as a COM local server (host_server.h).
//
//   kestrum-host.exe /RegServer     registers it for the current user (host_registration.h)
//   kestrum-host.exe /UnregServer   removes that registration
//   kestrum-host.exe -Embedding     serves clients; COM starts it so. It shows the documents that the
//                                   automation makes and places in windows (src/host/win32gui).
//   kestrum-host.exe [FILE...]      a person's start (the Start menu, a double-clicked .kno): serves
//                                   clients too, and opens the files in windows (.kno as output, any
//                                   other as data), with a new output window unless a .kno is among
//                                   them. It ends once the person has closed its last window and no
//                                   client holds an object of it.
//   /s with any of them             silent: no message box on failure, for installers and scripts
// Options take "/" or "-" and any case, as COM servers' do. As Windows programs do, success is
// silent with exit status 0; a failure is status 1 and a message box that gives the reason (a
// program of the GUI subsystem has no console to show it), unless /s is given. What was done, and
// the reason of a failure, also go to standard output and standard error, for scripts.
#include "host/com/dispatch_object.h"
#include "host/com/host_registration.h"
#include "host/com/host_server.h"
#include "host/registry_paths.h"
#include "host/win32gui/host_windows.h"
#include "platform/win32/com/com_handles.h"
#include "runtime/text.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <memory>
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

constexpr wchar_t failureTitle[] = L"Kestrum";
constexpr char unknownOptionText[] = "unknown option; use /RegServer, /UnregServer or -Embedding, and /s for no message box";

// Status 1, with the reason on standard error and, unless silent, in a message box.
int fail(const std::string& reason, bool silent) {
    std::fprintf(stderr, "kestrum-host: %s\n", reason.c_str());
    if (!silent) {
        const std::wstring text = platform::com::wideOf(runtime::fromUtf8("kestrum-host: " + reason));
        MessageBoxW(nullptr, text.c_str(), failureTitle, MB_OK | MB_ICONERROR);
    }
    return 1;
}

int manageRegistration(bool registering, bool silent) {
    const REGSAM access = KEY_READ | KEY_WRITE;
    const RegistryKey userClasses = createKey(HKEY_CURRENT_USER, host::registry::classesKey, access);
    // Writable only where the user may write the machine's classes (an administrator; any user
    // under Wine); needed only where HKEY_CLASSES_ROOT does not show the per-user classes.
    const RegistryKey machineClasses = createKey(HKEY_LOCAL_MACHINE, host::registry::classesKey, access);
    const RegistrationRoots roots{userClasses.get(), machineClasses.get(), HKEY_CURRENT_USER, HKEY_CLASSES_ROOT};
    const char* option = registering ? "/RegServer" : "/UnregServer";
    std::ostringstream report;
    try {
        if (!roots.userClasses)
            throw RegistrationError(std::string("HKEY_CURRENT_USER\\") + host::registry::classesKey + " cannot be opened");
        if (registering)
            registerHost(roots, currentPlaces(), report);
        else
            unregisterHost(roots, currentPlaces(), report);
    } catch (const std::exception& error) {
        std::fputs(report.str().c_str(), stdout);
        return fail(std::string(option) + ": " + error.what(), silent);
    }
    std::fputs(report.str().c_str(), stdout);
    return 0;
}

std::string fullPathOf(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return host::win32gui::utf8(path);
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(written);
    return host::win32gui::utf8(full);
}

// The windows and what they need, for the life of the server's loop.
struct ShownWindows {
    std::unique_ptr<host::win32gui::Dialogs> dialogs = host::win32gui::systemDialogs();
    std::unique_ptr<host::win32gui::HostWindows> windows;
    UINT_PTR keepAlive = 0;
    ~ShownWindows() {
        if (keepAlive) KillTimer(nullptr, keepAlive);
        windows.reset();
    }
};

// A window on the screen is as good as a client's call: the idle end is for hosts nobody reaches.
ServerProcess* shownProcess = nullptr;
void CALLBACK keepAlive(HWND, UINT, UINT_PTR, DWORD) {
    if (shownProcess) shownProcess->callArrived();
}
constexpr UINT keepAlivePeriod = 60'000;

int serveWithWindows(bool byPerson, const std::vector<std::string>& files) {
    auto current = std::make_shared<host::win32gui::HostWindows*>(nullptr);
    ServerHooks hooks;
    hooks.started = [byPerson, files, current](HostContext& context) -> std::shared_ptr<void> {
        auto shown = std::make_shared<ShownWindows>();
        host::win32gui::WindowsOptions options;
        if (byPerson) {
            // The person's hold on the host, as a client's object holds it, let go with the last
            // window that the person closes.
            ServerProcess& process = context.process();
            process.objectMade();
            options.lastWindowClosed = [&process, held = std::make_shared<bool>(true)] {
                if (!*held) return;
                *held = false;
                shownProcess = nullptr;
                process.objectGone();
            };
            shownProcess = &process;
            shown->keepAlive = SetTimer(nullptr, 0, keepAlivePeriod, &keepAlive);
        }
        shown->windows = std::make_unique<host::win32gui::HostWindows>(context.host(), *shown->dialogs, options);
        *current = shown->windows.get();
        if (byPerson) shown->windows->openForPerson(files);
        return std::shared_ptr<void>(shown, shown.get());
    };
    hooks.translate = [current](MSG& message) {
        return *current != nullptr && (*current)->translateAccelerator(message);
    };
    const int status = serve(idleTimeFromEnvironment(), hooks);
    shownProcess = nullptr;
    return status;
}

}  // namespace

int main() {
    const std::vector<std::wstring> arguments = commandLineArguments();
    bool silent = false;
    for (const std::wstring& argument : arguments) silent = silent || isOption(argument, L"s");
    for (const std::wstring& argument : arguments) {
        if (isOption(argument, L"RegServer")) return manageRegistration(true, silent);
        if (isOption(argument, L"UnregServer")) return manageRegistration(false, silent);
    }
    bool embedding = false;
    std::vector<std::string> files;
    for (const std::wstring& argument : arguments) {
        if (isOption(argument, L"Embedding") || isOption(argument, L"Automation"))
            embedding = true;
        else if (isOption(argument, L"s"))
            continue;
        else if (!argument.empty() && (argument[0] == L'/' || argument[0] == L'-'))
            return fail(unknownOptionText, silent);
        else
            files.push_back(fullPathOf(argument));
    }
    return serveWithWindows(!embedding, files);
}
