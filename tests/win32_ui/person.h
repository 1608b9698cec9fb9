// A person at the screen for the Win32 backend's tests: on a thread of its own it waits for a window to show,
// then acts on it by posting what a person's keys and clicks would bring, while the test's thread sits in the
// modal loop that showed it (a message box, the Open dialog) or in a loop of the test's own.
#pragma once

#include "platform/win32/win32_ui.h"

#include <atomic>
#include <chrono>
#include <cwctype>
#include <functional>
#include <string>
#include <thread>

namespace win32test {

using namespace std::chrono_literals;

// The tests' own desktop, set for the calling thread before it makes its first window: under Wine a virtual
// desktop, one window of its own on the display, inside which Wine draws every frame and needs no window
// manager (on a bare X display it would wait for one at each window's end). Every thread that makes or looks
// for the tests' windows calls it first.
inline void useTestDesktop() {
    static const HDESK desktop = [] {
        constexpr wchar_t name[] = L"tessaly-win32-tests";
        HKEY desktops = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Explorer\\Desktops", 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &desktops, nullptr) == ERROR_SUCCESS) {
            constexpr wchar_t size[] = L"1280x800";
            RegSetValueExW(desktops, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(size), sizeof size);
            RegCloseKey(desktops);
        }
        return CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    }();
    if (desktop != nullptr) SetThreadDesktop(desktop);
}

// For a fixture's first member: the desktop comes before the ui's first window.
struct OnTestDesktop {
    OnTestDesktop() { useTestDesktop(); }
};

inline HWND findShownWindow(const wchar_t* className, const std::wstring& title) {
    const HWND window = FindWindowW(className, title.c_str());
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// The control that has the focus in the thread of `window`.
inline HWND focusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus != nullptr)
        return info.hwndFocus;
    return window;
}

// A key as it reaches the focused control: down, then up.
inline void pressKey(HWND window, UINT key) {
    const HWND focus = focusOf(window);
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

// Alt with a letter: the system key of the letter, with the context bit that says Alt is held.
inline void pressAltKey(HWND window, wchar_t letter) {
    const HWND focus = focusOf(window);
    constexpr LPARAM altHeld = 1 | (1 << 29);
    PostMessageW(focus, WM_SYSKEYDOWN, static_cast<WPARAM>(std::towupper(letter)), altHeld);
    PostMessageW(focus, WM_SYSKEYUP, static_cast<WPARAM>(std::towupper(letter)), altHeld | (1u << 30) | (1u << 31));
}

// The close button of the caption.
inline void close(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

class WhenWindowShows {
public:
    WhenWindowShows(const wchar_t* className, std::wstring title, std::function<void(HWND)> action)
        : thread_([this, className, title = std::move(title), action = std::move(action)] {
              useTestDesktop();
              const auto deadline = std::chrono::steady_clock::now() + 10s;
              HWND window = nullptr;
              while (!stop_ && (window = findShownWindow(className, title)) == nullptr &&
                     std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(10ms);
              if (window == nullptr) return;
              // Marked before it acts: the act may end the modal loop, and the test's thread may look
              // before this one runs again.
              ran_ = true;
              action(window);
              // A window that the action left open would hold the test's thread in its modal loop for ever.
              const auto given = std::chrono::steady_clock::now() + 5s;
              while (!stop_ && IsWindow(window) && std::chrono::steady_clock::now() < given)
                  std::this_thread::sleep_for(10ms);
              if (IsWindow(window)) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
          }) {}
    ~WhenWindowShows() {
        stop_ = true;
        thread_.join();
    }
    WhenWindowShows(const WhenWindowShows&) = delete;
    WhenWindowShows& operator=(const WhenWindowShows&) = delete;

    bool ran() const { return ran_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> ran_{false};
    std::thread thread_;
};

inline constexpr wchar_t dialogClass[] = L"#32770";

// Runs the thread's messages as the program's loop does, until `done` or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return done();
            platform::win32::dispatchThreadMessage(message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Runs what is waiting now, and what it posts in turn.
inline void pumpPending() {
    pumpUntil([] { return false; }, 100ms);
}

// A quit message left by a test would end the next test's first modal loop at once.
inline void dropQuitMessage() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

}  // namespace win32test
