// The handles of the host's windows, each released in its destructor so that no error path leaks
// one, and the conversions between the engine's UTF-8 and the system's UTF-16.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>

namespace host::win32gui {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// A top-level or child window that this object made.
class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(HWND window) : window_(window) {}
    ~WindowHandle() {
        if (window_) DestroyWindow(window_);
    }
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;
    void reset(HWND window) {
        if (window_) DestroyWindow(window_);
        window_ = window;
    }
    HWND get() const noexcept { return window_; }

private:
    HWND window_ = nullptr;
};

// A GDI object (font, pen, brush).
template <class Handle>
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(Handle handle) : handle_(handle) {}
    ~GdiObject() {
        if (handle_) DeleteObject(handle_);
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    void reset(Handle handle) {
        if (handle_) DeleteObject(handle_);
        handle_ = handle;
    }
    Handle get() const noexcept { return handle_; }

private:
    Handle handle_ = nullptr;
};

class ImageList {
public:
    explicit ImageList(HIMAGELIST list) : list_(list) {}
    ~ImageList() {
        if (list_) ImageList_Destroy(list_);
    }
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;
    HIMAGELIST get() const noexcept { return list_; }

private:
    HIMAGELIST list_;
};

class AcceleratorTable {
public:
    explicit AcceleratorTable(HACCEL table) : table_(table) {}
    ~AcceleratorTable() {
        if (table_) DestroyAcceleratorTable(table_);
    }
    AcceleratorTable(const AcceleratorTable&) = delete;
    AcceleratorTable& operator=(const AcceleratorTable&) = delete;
    HACCEL get() const noexcept { return table_; }

private:
    HACCEL table_;
};

// A font selected into a device context for a scope, and the old one put back.
class SelectedObject {
public:
    SelectedObject(HDC context, HGDIOBJ object) : context_(context), old_(SelectObject(context, object)) {}
    ~SelectedObject() { SelectObject(context_, old_); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC context_;
    HGDIOBJ old_;
};

}  // namespace host::win32gui
