// The two document windows, each one window class with one window procedure: a handler per
// message it cares about, DefWindowProcW for the rest.
//
//   DataWindow    "KestrumDataWindow": the cases in a virtual list view (LVS_OWNERDATA), which
//                 asks for the texts of the rows on screen only, so a million cases open at once
//   OutputWindow  "KestrumOutputWindow": the outline (a tree view with the items' type icons)
//                 beside the items pane "KestrumOutputItems", which draws the items
#pragma once

#include "host/engine/engine.h"
#include "host/presentation/menus.h"
#include "host/presentation/window_rules.h"
#include "host/win32gui/handles.h"

#include <windows.h>

#include <string>
#include <vector>

namespace host::win32gui {

class HostWindows;

// The menu's command that a WM_COMMAND carries; false for any other.
bool commandOf(WPARAM wParam, presentation::Command& command);

class DocumentWindow {
public:
    virtual ~DocumentWindow() = default;
    DocumentWindow(const DocumentWindow&) = delete;
    DocumentWindow& operator=(const DocumentWindow&) = delete;

    HWND handle() const noexcept { return window_.get(); }
    // The document's file, or empty.
    virtual std::string documentPath() const = 0;
    virtual void retitle() = 0;
    // The document is gone: the window no longer reads it.
    virtual void detach() = 0;
    bool isOutput() const noexcept { return kind_ == presentation::WindowKind::Output; }
    // Takes the automation's settings as presentation decides.
    void applyPlacement(const engine::WindowPlacement& placement);

protected:
    DocumentWindow(HostWindows& windows, presentation::WindowKind kind) : windows_(windows), kind_(kind), rule_(kind) {}
    // The common messages of both windows: the menu's commands and the close button.
    bool handleCommon(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    HostWindows& windows_;
    presentation::WindowKind kind_;
    presentation::PlacementRule rule_;
    WindowHandle window_;
};

class DataWindow final : public DocumentWindow {
public:
    DataWindow(engine::DataDocument& document, HostWindows& windows);
    // The window goes first, while what its messages reach is still whole.
    ~DataWindow() override { window_.reset(nullptr); }
    engine::DataDocument* document() const noexcept { return document_; }
    std::string documentPath() const override { return document_ ? document_->path() : std::string(); }
    void retitle() override;
    void detach() override { document_ = nullptr; }
    HWND list() const noexcept { return list_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void fillColumns();
    void onDisplayInfo(NMLVDISPINFOW& info) const;

    engine::DataDocument* document_;
    HWND list_ = nullptr;  // a child: destroyed with the window
};

// Where the items pane draws an item and its cells, in the pane's client coordinates.
struct ItemLayout {
    int top = 0, height = 0, width = 0;
    std::vector<int> columns;  // a table: the row labels' column, then each data column
};

class OutputWindow final : public DocumentWindow {
public:
    OutputWindow(engine::OutputDocument& document, int number, HostWindows& windows);
    // The window and its children go first, while the fonts, icons and layout they use are whole.
    ~OutputWindow() override { window_.reset(nullptr); }
    engine::OutputDocument* document() const noexcept { return document_; }
    std::string documentPath() const override { return document_ ? document_->path() : std::string(); }
    const std::string& documentName() const noexcept { return name_; }
    void retitle() override;
    void detach() override;
    // Brings the outline and the items up to date (presentation::Refresh flags).
    void refresh(unsigned stale);

    // What the pane draws, for the tests: the text that a table's cell shows (empty for a hidden
    // one), the frame of an activated table, the item selected in the outline (-1: none).
    std::wstring drawnCellText(int index, int row, int column) const;
    bool drawsActivationFrame(int index) const;
    int outlineSelection() const;
    RECT cellRect(int index, int row, int column) const;
    HWND outline() const noexcept { return outline_; }
    HWND pane() const noexcept { return pane_; }
    // As a person's click on the item in the outline.
    void chooseInOutline(int index);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK paneProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onPaneMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void layOut(int width, int height);
    void itemsAdded();
    void showSelection();
    void measureFrom(int first);
    void updateScrollBars();
    void scrollTo(int x, int y);
    void scrollToItem(int index);
    void paint(HDC context, const RECT& exposed);
    void paintText(HDC context, const engine::OutputItem& item, int x, int y) const;
    void paintTable(HDC context, int index, int x, int y) const;
    void onOutlineChanged(const NMTREEVIEWW& change);

    engine::OutputDocument* document_;
    int number_;
    std::string name_;
    HWND outline_ = nullptr;
    HWND pane_ = nullptr;
    ImageList icons_;
    GdiObject<HFONT> font_;
    GdiObject<HFONT> heading_;
    std::vector<HTREEITEM> outlineItems_;
    std::vector<ItemLayout> layout_;
    int contentHeight_ = 0, contentWidth_ = 0;
    int scrollX_ = 0, scrollY_ = 0;
    int lineHeight_ = 16, rowHeight_ = 20, titleHeight_ = 22;
    bool showingSelection_ = false;  // the outline's change comes from the automation
};

}  // namespace host::win32gui
