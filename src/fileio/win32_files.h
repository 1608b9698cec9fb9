// Win32 pieces that the file layers of the project share (fileio's Win32 half and the engine's):
// UTF-8 and wide text, the system's reasons, and a handle that closes itself. Windows only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fileio::win32 {

std::string narrow(const wchar_t* text, int length);
inline std::string narrow(const std::wstring& text) { return narrow(text.data(), static_cast<int>(text.size())); }
// Nothing when the text is not UTF-8.
std::optional<std::wstring> widen(std::string_view text);

// The system's text for an error code, without the full stop and line break it ends with.
std::string systemReason(DWORD error = ::GetLastError());

// Closes the handle it holds.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle) {
        close();
        handle_ = handle;
    }
    bool close() {
        if (!valid()) return true;
        const BOOL closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

private:
    HANDLE handle_;
};

}  // namespace fileio::win32
