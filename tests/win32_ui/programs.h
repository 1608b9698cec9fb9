// The Windows programs as the end-to-end tests run them under Wine: started on the tests' desktop,
// waited for, and the host's state read back through the checker (kestrum-check).
#pragma once

#include "win32_ui/person.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace win32test {

// A Unix path of the build as the Windows programs see it (Z:\...).
inline std::wstring windowsPath(const char* unixPath) {
    const std::wstring path(unixPath, unixPath + std::strlen(unixPath));
    wchar_t full[MAX_PATH] = L"";
    GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return full;
}

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

inline HWND waitForWindow(const wchar_t* className, const wchar_t* title, std::chrono::milliseconds limit = 30s) {
    HWND window = nullptr;
    waitFor([&] { return (window = findShownWindow(className, title)) != nullptr; }, limit);
    return window;
}

class Process {
public:
    // Starts the program on the tests' desktop; with `output`, its standard output comes into a pipe.
    Process(const std::wstring& program, const std::wstring& arguments, bool output = false) {
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring desktop = L"tessaly-win32-tests";
        startup.lpDesktop = desktop.data();
        HANDLE writeEnd = nullptr;
        if (output) {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            CreatePipe(&readEnd_, &writeEnd, &inherit, 0);
            SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = writeEnd;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        }
        PROCESS_INFORMATION started{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, output ? TRUE : FALSE, 0, nullptr, nullptr,
                           &startup, &started)) {
            process_ = started.hProcess;
            CloseHandle(started.hThread);
        }
        if (writeEnd != nullptr) CloseHandle(writeEnd);
    }
    ~Process() {
        if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
        if (process_ != nullptr) CloseHandle(process_);
        if (readEnd_ != nullptr) CloseHandle(readEnd_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return process_ != nullptr; }
    bool ended(std::chrono::milliseconds limit) const {
        return WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }
    std::string output() {
        std::string text;
        char chunk[4096];
        DWORD read = 0;
        while (ReadFile(readEnd_, chunk, sizeof chunk, &read, nullptr) && read > 0) text.append(chunk, read);
        return text;
    }

private:
    HANDLE process_ = nullptr;
    HANDLE readEnd_ = nullptr;
};

// The checker's answer to one command, its lines ending in "\n".
inline std::string check(const char* checker, const std::string& command) {
    Process process(windowsPath(checker), std::wstring(command.begin(), command.end()), true);
    EXPECT_TRUE(process.started());
    std::string output = process.output();
    process.ended(30s);
    return output;
}

}  // namespace win32test
