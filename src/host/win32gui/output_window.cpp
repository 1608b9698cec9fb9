/*
 * Shows an output document as an outline of labels beside a scrolling pane that draws the items.
 * itemsAdded appends outline entries and measureFrom stores each item's place in layout_;
 * painting, scrolling and cellRect read those places, so measuring and painting must agree on
 * fonts, heights and gaps. An item has the same index in the document, outlineItems_ and layout_.
 * showSelection brings the automation's selection to the outline and onOutlineChanged takes a
 * person's choice to the host, with showingSelection_ keeping the first from setting off the
 * second. After detach, document_ is null and the pane draws no items.
 */
#include "host/presentation/changes.h"
#include "host/presentation/titles.h"
#include "host/win32gui/document_windows.h"
#include "host/win32gui/host_windows.h"

#include <windowsx.h>

#include <algorithm>

namespace host::win32gui {
namespace {

using presentation::Refresh;

constexpr wchar_t outputClass[] = L"KestrumOutputWindow";
constexpr wchar_t paneClass[] = L"KestrumOutputItems";
constexpr int outlineId = 1;
constexpr int outlineWidth = 220;
constexpr int margin = 10;       // around the items
constexpr int itemSpacing = 16;  // between two items
// How far the shade and the frame reach beyond an item. Two neighbours take 4 pixels each of the
// 16 between them, so 8 stay free, and the margin of 10 has room for it at the edges.
constexpr int selectionInset = 4;
constexpr int frameWidth = 2;
constexpr int padding = 6;  // inside a table's cell
// Widths of a table's columns are measured over this many rows at most, so a table of millions
// of cells still opens at once.
constexpr std::int32_t measuredRows = 2000;
constexpr int iconSize = 16;

// Breaks at CR, LF or CR LF and leaves the break out. "a\r\nb\n" gives "a", "b" and an empty line,
// and empty text gives one empty line, so the count is at least 1. measureFrom and paintText both
// use it, which keeps heights and drawing equal. Cutting the UTF-8 by bytes is sound, since these
// two bytes do not occur inside a longer character.
std::vector<std::wstring> linesOf(const std::string& text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(wide(std::string_view(text).substr(start, i - start)));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(wide(std::string_view(text).substr(start)));
    return lines;
}

// Measures with the font selected in the context, so the caller must select the one that will draw
// the text.
int widthOf(HDC context, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter. The text is
// clipped to the box.
void drawLine(HDC context, const std::wstring& text, RECT box, UINT format) {
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &box, format | DT_SINGLELINE | DT_NOPREFIX);
}

// The items' type icons, by ItemType code (none, log, title, notes, text, pivot table): small
// squares of a colour each, drawn here so that the host needs no image files.
HIMAGELIST makeTypeIcons() {
    HIMAGELIST list = ImageList_Create(iconSize, iconSize, ILC_COLOR32, 6, 0);
    // The position in this array is the image's index, which itemsAdded takes from the type code
    // clamped to 0 to 5. Another type needs another colour here and a wider clamp there.
    const COLORREF colours[] = {RGB(255, 255, 255), RGB(120, 120, 120), RGB(40, 90, 200),
                                RGB(220, 160, 30),  RGB(60, 160, 80),   RGB(190, 50, 50)};
    const HDC screen = GetDC(nullptr);
    for (const COLORREF colour : colours) {
        const HDC context = CreateCompatibleDC(screen);
        // Made compatible with the screen, not with the new memory context, which starts with a
        // monochrome bitmap and would give a monochrome image.
        const HBITMAP image = CreateCompatibleBitmap(screen, iconSize, iconSize);
        const HGDIOBJ old = SelectObject(context, image);
        RECT all{0, 0, iconSize, iconSize};
        FillRect(context, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        const HBRUSH fill = CreateSolidBrush(colour);
        RECT inner{2, 2, iconSize - 2, iconSize - 2};
        FillRect(context, &inner, fill);
        DeleteObject(fill);
        // The bitmap must be out of the context before it is added to the list. The list keeps its
        // own copy, so the bitmap is deleted right after.
        SelectObject(context, old);
        ImageList_Add(list, image, nullptr);
        DeleteObject(image);
        DeleteDC(context);
    }
    ReleaseDC(nullptr, screen);
    return list;
}

HFONT makeFont(bool heading) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    if (heading) {
        font.lfWeight = FW_BOLD;
        // Whole-number scaling that keeps the sign: a height of -12 becomes -1380 / 100, which is
        // -13.
        font.lfHeight = font.lfHeight * 115 / 100;
    }
    return CreateFontIndirectW(&font);
}

void registerClasses(WNDPROC outputProcedure, WNDPROC paneProcedure) {
    // The static makes the registration happen once in the process, however many output windows
    // are opened. The procedures come in as parameters because they are private to OutputWindow.
    static const bool registered = [&] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        // A class background given as a system colour is the colour's index plus one.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpfnWndProc = outputProcedure;
        windowClass.lpszClassName = outputClass;
        RegisterClassExW(&windowClass);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpfnWndProc = paneProcedure;
        windowClass.lpszClassName = paneClass;
        RegisterClassExW(&windowClass);
        return true;
    }();
    static_cast<void>(registered);
}

}  // namespace

OutputWindow::OutputWindow(engine::OutputDocument& document, int number, HostWindows& windows)
    : DocumentWindow(windows, presentation::WindowKind::Output), document_(&document), number_(number),
      icons_(makeTypeIcons()), font_(makeFont(false)), heading_(makeFont(true)) {
    // The classes must exist before the windows are created, and the fonts, made in the
    // initialiser list, before they are measured. The row heights must in turn be known before
    // itemsAdded lays out the items.
    registerClasses(&OutputWindow::procedure, &OutputWindow::paneProcedure);
    {
        const HDC screen = GetDC(nullptr);
        TEXTMETRICW metrics{};
        {
            // The inner scope puts the old font back before the context is released.
            const SelectedObject font(screen, font_.get());
            GetTextMetricsW(screen, &metrics);
        }
        lineHeight_ = metrics.tmHeight + metrics.tmExternalLeading;
        // The 6 extra pixels become 3 above and 3 below a vertically centred text. With a text
        // height of 15 and no external leading, a line is 15 high and a table row 21.
        rowHeight_ = metrics.tmHeight + 6;
        {
            const SelectedObject font(screen, heading_.get());
            GetTextMetricsW(screen, &metrics);
        }
        titleHeight_ = metrics.tmHeight + 6;
        ReleaseDC(nullptr, screen);
    }
    // The object goes along as the creation parameter. Until this call returns, handle() is still
    // null and procedure passes the messages to DefWindowProcW.
    window_.reset(CreateWindowExW(0, outputClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, windows.makeMenuBar(true),
                                  GetModuleHandleW(nullptr), this));
    SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windows.icon()));
    // The size of 100 by 100 is provisional here and for the pane: layOut sets the real one at
    // WM_SIZE.
    outline_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                               WS_CHILD | WS_VISIBLE | TVS_SHOWSELALWAYS | TVS_FULLROWSELECT, 0, 0, 100, 100,
                               handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(outlineId)),
                               GetModuleHandleW(nullptr), nullptr);
    TreeView_SetImageList(outline_, icons_.get(), TVSIL_NORMAL);
    pane_ = CreateWindowExW(WS_EX_CLIENTEDGE, paneClass, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0,
                            100, 100, handle(), nullptr, GetModuleHandleW(nullptr), this);
    name_ = presentation::outputDocumentName(document, number_);
    // Needs both children, since it fills the outline and measures with the pane's context.
    itemsAdded();
    retitle();
}

void OutputWindow::detach() {
    // Cleared first: emptying the tree can report a changed selection, which onOutlineChanged
    // ignores once the document is null.
    document_ = nullptr;
    TreeView_DeleteAllItems(outline_);
    // These handles are invalid once the tree is empty, and without layout_ the paint loop has
    // nothing to visit.
    outlineItems_.clear();
    layout_.clear();
}

void OutputWindow::retitle() {
    if (document_ == nullptr) return;
    // Computed anew each time and kept in name_, which the save and close questions read through
    // documentName.
    name_ = presentation::outputDocumentName(*document_, number_);
    const std::string title =
        presentation::outputWindowTitle(name_, document_->unsaved, windows_.isDesignated(*document_));
    SetWindowTextW(handle(), wide(title).c_str());
}

// New items are added before the selection is shown, because showSelection looks up the outline
// entry of the selected item, which may be one of the new ones. The pane is invalidated at the
// end, with erasing, since the items are drawn without a background of their own.
void OutputWindow::refresh(unsigned stale) {
    if (document_ == nullptr) return;
    if (stale & Refresh::Title) retitle();
    if (stale & Refresh::Items) itemsAdded();
    if (stale & Refresh::Selection) showSelection();
    if (stale & (Refresh::Drawing | Refresh::Selection | Refresh::Items)) InvalidateRect(pane_, nullptr, TRUE);
}

// Only appends: with 3 entries in the outline and 5 items in the document, it inserts items 3 and
// 4. Entries already there are not read again, so it relies on items being added at the end.
void OutputWindow::itemsAdded() {
    const int count = document_->count();
    const int first = static_cast<int>(outlineItems_.size());
    for (int index = first; index < count; ++index) {
        const engine::OutputItem& item = document_->item(index);
        std::wstring label = wide(item.label());
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        // The structure wants a writable pointer, hence the local copy of the label, which lives
        // until the insertion below has returned.
        insert.item.pszText = label.data();
        // onOutlineChanged reads the item's index back from here.
        insert.item.lParam = index;
        insert.item.iImage = insert.item.iSelectedImage = std::clamp(item.typeCode(), 0, 5);
        outlineItems_.push_back(reinterpret_cast<HTREEITEM>(
            SendMessageW(outline_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert))));
    }
    measureFrom(first);
}

// Heights follow from line and row counts; widths are measured over the first rows.
void OutputWindow::measureFrom(int first) {
    const int count = document_->count();
    layout_.resize(static_cast<std::size_t>(count));
    const HDC context = GetDC(pane_);
    // The first item starts at the margin, a later one below its predecessor: top 10, height 60
    // and spacing 16 put the next at 86.
    int top = first == 0 ? margin : layout_[first - 1].top + layout_[first - 1].height + itemSpacing;
    for (int index = first; index < count; ++index) {
        const engine::OutputItem& item = document_->item(index);
        ItemLayout& placed = layout_[static_cast<std::size_t>(index)];
        placed.top = top;
        placed.columns.clear();
        if (const engine::PivotTable* table = item.pivotTable()) {
            const int footnotes = static_cast<int>(table->footnotes().size());
            placed.height = titleHeight_ + (table->rowCount() + 1) * rowHeight_ +
                            (footnotes > 0 ? 4 + footnotes * lineHeight_ : 0);
            const SelectedObject font(context, font_.get());
            // Text wider than what these rows hold is clipped to its column when it is drawn
            // further down.
            const std::int32_t rows = std::min(table->rowCount(), measuredRows);
            int labels = 0;
            for (std::int32_t row = 0; row < rows; ++row)
                labels = std::max(labels, widthOf(context, wide(table->rowLabels()[row])));
            // Entry 0 is the row labels' column, so data column c is at index c + 1 in this
            // vector; paintTable and cellRect count on that.
            placed.columns.push_back(labels + 2 * padding);
            for (std::int32_t column = 0; column < table->columnCount(); ++column) {
                int widest = widthOf(context, wide(table->columnLabels()[column]));
                for (std::int32_t row = 0; row < rows; ++row)
                    widest = std::max(widest, widthOf(context, wide(table->cellText(row, column))));
                placed.columns.push_back(widest + 2 * padding);
            }
            int width = 0;
            for (const int column : placed.columns) width += column;
            for (const std::string& footnote : table->footnotes())
                width = std::max(width, widthOf(context, wide(footnote)));
            // Selected on top of the normal font. The two objects undo their selections in reverse
            // order at the end of the block, before the context is released.
            const SelectedObject heading(context, heading_.get());
            placed.width = std::max(width, widthOf(context, wide(table->title())));
        } else {
            const std::vector<std::wstring> lines = linesOf(item.text());
            const int count = static_cast<int>(lines.size());
            const bool title = item.type() == engine::ItemType::Title;
            const bool notes = item.type() == engine::ItemType::Notes;
            // Must match paintText: only the first line of a title has the heading's height, and
            // notes have their label as a heading above the text. With 21 for a heading and 15 for
            // a line, three lines make 51 as a title and 66 as notes.
            placed.height = title ? titleHeight_ + (count - 1) * lineHeight_
                                  : (notes ? titleHeight_ : 0) + count * lineHeight_;
            int width = 0;
            {
                const SelectedObject heading(context, heading_.get());
                if (notes) width = widthOf(context, wide(item.label()));
                if (title)
                    for (const std::wstring& line : lines) width = std::max(width, widthOf(context, line));
            }
            if (!title) {
                const SelectedObject font(context, font_.get());
                for (const std::wstring& line : lines) width = std::max(width, widthOf(context, line));
            }
            placed.width = width;
        }
        top += placed.height + itemSpacing;
        // Keeps the widest item so far, with a margin on both sides and room for the selection's
        // shade.
        contentWidth_ = std::max(contentWidth_, placed.width + 2 * margin + selectionInset);
    }
    ReleaseDC(pane_, context);
    // The spacing after the last item gives way to the bottom margin. A single item of height 60
    // leaves top at 86, and 86 - 16 + 10 = 80, which is the item and two margins.
    contentHeight_ = count == 0 ? 0 : top - itemSpacing + margin;
    updateScrollBars();
}

void OutputWindow::updateScrollBars() {
    RECT area{};
    GetClientRect(pane_, &area);
    // The range includes its last value, hence the 1 taken off. Content of 1000 in a pane of 300
    // gives the range 0 to 999 and a last thumb position of 700, the same limit that scrollTo
    // sets. Windows hides a bar when the page covers its range.
    SCROLLINFO vertical{sizeof vertical, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, contentHeight_ - 1),
                        static_cast<UINT>(area.bottom), scrollY_, 0};
    SetScrollInfo(pane_, SB_VERT, &vertical, TRUE);
    SCROLLINFO horizontal{sizeof horizontal, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, contentWidth_ - 1),
                          static_cast<UINT>(area.right), scrollX_, 0};
    SetScrollInfo(pane_, SB_HORZ, &horizontal, TRUE);
}

// Any position may be asked for: it is clamped to the content, and content smaller than the pane
// stays at 0. The scroll handlers and scrollToItem leave the limits to this method.
void OutputWindow::scrollTo(int x, int y) {
    RECT area{};
    GetClientRect(pane_, &area);
    x = std::clamp(x, 0, std::max(0, contentWidth_ - static_cast<int>(area.right)));
    y = std::clamp(y, 0, std::max(0, contentHeight_ - static_cast<int>(area.bottom)));
    if (x == scrollX_ && y == scrollY_) return;
    // The shift is old minus new: going from 0 down to 50 moves the pixels up by 50. Only the
    // uncovered strip is invalidated, and its WM_PAINT comes later, when the new position is
    // already stored.
    ScrollWindowEx(pane_, scrollX_ - x, scrollY_ - y, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
    scrollX_ = x;
    scrollY_ = y;
    updateScrollBars();
}

void OutputWindow::scrollToItem(int index) {
    if (index < 0 || index >= static_cast<int>(layout_.size())) return;
    // Leaves the margin above the item. The horizontal position stays as it is.
    scrollTo(scrollX_, layout_[static_cast<std::size_t>(index)].top - margin);
}

// The automation's Selected shown in the outline: its first selected item, scrolled into view.
void OutputWindow::showSelection() {
    int first = -1;
    for (int index = 0; index < document_->count() && first < 0; ++index)
        if (document_->item(index).isSelected()) first = index;
    // The tree view reports the new selection while TreeView_SelectItem is still running. The flag
    // makes onOutlineChanged ignore that report, which would otherwise deselect every item but the
    // first selected one.
    showingSelection_ = true;
    // With no item selected, the null takes the outline's selection away.
    TreeView_SelectItem(outline_, first >= 0 ? outlineItems_[static_cast<std::size_t>(first)] : nullptr);
    showingSelection_ = false;
    if (first >= 0) {
        TreeView_EnsureVisible(outline_, outlineItems_[static_cast<std::size_t>(first)]);
        scrollToItem(first);
    }
}

int OutputWindow::outlineSelection() const {
    const HTREEITEM selected = TreeView_GetSelection(outline_);
    const auto found = std::find(outlineItems_.begin(), outlineItems_.end(), selected);
    return selected != nullptr && found != outlineItems_.end() ? static_cast<int>(found - outlineItems_.begin()) : -1;
}

void OutputWindow::chooseInOutline(int index) {
    if (index < 0 || index >= static_cast<int>(outlineItems_.size())) return;
    // showingSelection_ stays false here, so the change reaches onOutlineChanged just as a click
    // would.
    TreeView_SelectItem(outline_, outlineItems_[static_cast<std::size_t>(index)]);
}

// A person's choice in the outline is the automation's Selected: that item alone.
void OutputWindow::onOutlineChanged(const NMTREEVIEWW& change) {
    if (showingSelection_ || document_ == nullptr || change.itemNew.hItem == nullptr) return;
    const int chosen = static_cast<int>(change.itemNew.lParam);
    core::Host& host = windows_.host();
    for (int index = 0; index < document_->count(); ++index) {
        engine::OutputItem& item = document_->item(index);
        // Calls the host only for items whose state differs: with item 1 selected and item 3
        // chosen, that is one call to deselect and one to select.
        if (item.isSelected() != (index == chosen)) host.setSelected(*document_, item, index == chosen);
    }
    scrollToItem(chosen);
}

// Also what paintTable draws, so the text reported here and the text on the screen come from the
// same place. An index outside the document or the table gives an empty text.
std::wstring OutputWindow::drawnCellText(int index, int row, int column) const {
    if (document_ == nullptr || index < 0 || index >= document_->count()) return {};
    const engine::PivotTable* table = document_->item(index).pivotTable();
    if (table == nullptr || row < 0 || row >= table->rowCount() || column < 0 || column >= table->columnCount())
        return {};
    // A hidden cell keeps its place in the grid and shows nothing.
    if (table->isCellHidden(row, column)) return {};
    return wide(table->cellText(row, column));
}

bool OutputWindow::drawsActivationFrame(int index) const {
    if (document_ == nullptr || index < 0 || index >= document_->count()) return false;
    const engine::OutputItem& item = document_->item(index);
    // Activation shows only on tables; another item that is activated gets no frame.
    return item.isActivated() && item.pivotTable() != nullptr;
}

RECT OutputWindow::cellRect(int index, int row, int column) const {
    RECT cell{};
    if (index < 0 || index >= static_cast<int>(layout_.size())) return cell;
    const ItemLayout& placed = layout_[static_cast<std::size_t>(index)];
    if (column < 0 || column + 1 >= static_cast<int>(placed.columns.size())) return cell;
    int x = margin - scrollX_;
    // Runs up to and including column, because entry 0 is the row labels. With columns of 50, 40
    // and 60, margin 10 and no scrolling, data column 1 starts at 10 + 50 + 40 = 100 and ends at
    // 160.
    for (int i = 0; i <= column; ++i) x += placed.columns[static_cast<std::size_t>(i)];
    // Below the title and the header row, hence row + 1.
    const int y = placed.top - scrollY_ + titleHeight_ + (row + 1) * rowHeight_;
    return {x, y, x + placed.columns[static_cast<std::size_t>(column) + 1], y + rowHeight_};
}

void OutputWindow::layOut(int width, int height) {
    // A narrow window gives the outline a third: 150 of 450 pixels, but 220 of 900.
    const int outline = std::min(outlineWidth, width / 3);
    MoveWindow(outline_, 0, 0, outline, height, TRUE);
    MoveWindow(pane_, outline, 0, std::max(0, width - outline), height, TRUE);
}

LRESULT CALLBACK OutputWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<OutputWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<OutputWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // During creation the pointer is stored already but window_ is not yet set. Messages of that
    // time get the default handling, as onMessage works through handle().
    if (self == nullptr || self->handle() != window) return DefWindowProcW(window, message, wParam, lParam);
    return self->onMessage(message, wParam, lParam);
}

LRESULT OutputWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (handleCommon(message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_SIZE:
            layOut(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_SETFOCUS:
            // Passes the focus on to the outline, so that the arrow keys move through the items
            // when the window is activated.
            SetFocus(outline_);
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->hwndFrom == outline_ && header->code == TVN_SELCHANGEDW)
                onOutlineChanged(*reinterpret_cast<const NMTREEVIEWW*>(lParam));
            return 0;
        }
        default: return DefWindowProcW(handle(), message, wParam, lParam);
    }
}

LRESULT CALLBACK OutputWindow::paneProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<OutputWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Set here because the pane receives messages before CreateWindowExW has returned its
        // handle to the constructor, and onPaneMessage works on pane_.
        self->pane_ = window;
    }
    auto* self = reinterpret_cast<OutputWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->onPaneMessage(message, wParam, lParam);
}

LRESULT OutputWindow::onPaneMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT painting;
            const HDC context = BeginPaint(pane_, &painting);
            paint(context, painting.rcPaint);
            EndPaint(pane_, &painting);
            return 0;
        }
        case WM_PRINTCLIENT: {
            // Drawn into a bitmap (PrintWindow, the tests): the same paint on the caller's context.
            const HDC context = reinterpret_cast<HDC>(wParam);
            RECT area{};
            GetClientRect(pane_, &area);
            // This way has no erased background behind it as WM_PAINT does, so the pane's colour
            // is filled in first.
            FillRect(context, &area, GetSysColorBrush(COLOR_WINDOW));
            paint(context, area);
            return 0;
        }
        case WM_SIZE:
            updateScrollBars();
            // Asking for the present position clamps it to the new size. With content of 1000
            // scrolled to 700, a pane that grows from 300 to 500 moves back to 500.
            scrollTo(scrollX_, scrollY_);
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL: {
            const bool vertical = message == WM_VSCROLL;
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_ALL;
            GetScrollInfo(pane_, vertical ? SB_VERT : SB_HORZ, &info);
            int position = info.nPos;
            switch (LOWORD(wParam)) {
                case SB_LINEUP: position -= rowHeight_; break;
                case SB_LINEDOWN: position += rowHeight_; break;
                case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
                case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
                case SB_THUMBTRACK:
                // Taken from the scroll information, since the message itself carries only 16 bits
                // of the position and long contents exceed them.
                case SB_THUMBPOSITION: position = info.nTrackPos; break;
                case SB_TOP: position = 0; break;
                // Beyond the last reachable position; scrollTo brings it back to the limit.
                case SB_BOTTOM: position = info.nMax; break;
                default: break;
            }
            if (vertical)
                scrollTo(scrollX_, position);
            else
                scrollTo(position, scrollY_);
            return 0;
        }
        case WM_MOUSEWHEEL:
            // One notch of 120 scrolls three rows, and a positive delta goes up. Multiplying
            // before dividing keeps the small steps of fine wheels: a delta of 30 with rows of 21
            // gives 15 pixels.
            scrollTo(scrollX_, scrollY_ - GET_WHEEL_DELTA_WPARAM(wParam) * 3 * rowHeight_ / WHEEL_DELTA);
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(pane_);
            return 0;
        default: return DefWindowProcW(pane_, message, wParam, lParam);
    }
}

void OutputWindow::paint(HDC context, const RECT& exposed) {
    if (document_ == nullptr) return;
    // Lets the selection's shade and the header's fill show behind the text.
    SetBkMode(context, TRANSPARENT);
    const SelectedObject font(context, font_.get());
    for (int index = 0; index < static_cast<int>(layout_.size()); ++index) {
        const ItemLayout& placed = layout_[static_cast<std::size_t>(index)];
        const int x = margin - scrollX_;
        const int y = placed.top - scrollY_;
        // Skips items that end above the exposed part, counting the shade and frame that reach
        // beyond them. Tops grow with the index, so the first item that starts below the exposed
        // part ends the loop.
        if (y + placed.height + selectionInset + frameWidth < exposed.top) continue;
        if (y - selectionInset > exposed.bottom) break;
        const engine::OutputItem& item = document_->item(index);
        RECT around{x - selectionInset, y - selectionInset, x + placed.width + selectionInset,
                    y + placed.height + selectionInset};
        // The shade goes under the text, so it is filled before the item is drawn.
        if (item.isSelected()) {
            const GdiObject<HBRUSH> shade(CreateSolidBrush(RGB(220, 232, 250)));
            FillRect(context, &around, shade.get());
        }
        if (item.pivotTable() != nullptr)
            paintTable(context, index, x, y);
        else
            paintText(context, item, x, y);
        if (drawsActivationFrame(index)) {
            const GdiObject<HBRUSH> highlight(CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT)));
            // One-pixel frames, each inside the last. They use 2 of the 4 pixels of inset, so the
            // frame stays clear of the table.
            for (int line = 0; line < frameWidth; ++line) {
                FrameRect(context, &around, highlight.get());
                InflateRect(&around, -1, -1);
            }
        }
    }
}

void OutputWindow::paintText(HDC context, const engine::OutputItem& item, int x, int y) const {
    SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
    if (item.type() == engine::ItemType::Notes) {
        const SelectedObject heading(context, heading_.get());
        // A box far wider than the pane, so that a long line is cut by the pane's edge only and
        // scrolling sideways shows the rest.
        drawLine(context, wide(item.label()), {x, y, x + (1 << 20), y + titleHeight_}, DT_LEFT | DT_VCENTER);
        y += titleHeight_;
    }
    const bool title = item.type() == engine::ItemType::Title;
    const SelectedObject face(context, title ? heading_.get() : font_.get());
    bool firstLine = true;
    for (const std::wstring& line : linesOf(item.text())) {
        // The same heights as in measureFrom; a difference would let the text run into the next
        // item.
        const int height = title && firstLine ? titleHeight_ : lineHeight_;
        drawLine(context, line, {x, y, x + (1 << 20), y + height}, DT_LEFT | DT_VCENTER);
        y += height;
        firstLine = false;
    }
}

void OutputWindow::paintTable(HDC context, int index, int x, int y) const {
    const engine::PivotTable& table = *document_->item(index).pivotTable();
    const ItemLayout& placed = layout_[static_cast<std::size_t>(index)];
    SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
    {
        const SelectedObject heading(context, heading_.get());
        drawLine(context, wide(table.title()), {x, y, x + (1 << 20), y + titleHeight_}, DT_LEFT | DT_VCENTER);
    }
    const int gridTop = y + titleHeight_;
    int gridWidth = 0;
    for (const int column : placed.columns) gridWidth += column;
    const int gridHeight = (table.rowCount() + 1) * rowHeight_;

    RECT header{x, gridTop, x + gridWidth, gridTop + rowHeight_};
    FillRect(context, &header, GetSysColorBrush(COLOR_BTNFACE));
    int left = x + placed.columns[0];
    for (std::int32_t column = 0; column < table.columnCount(); ++column) {
        const int width = placed.columns[static_cast<std::size_t>(column) + 1];
        drawLine(context, wide(table.columnLabels()[column]),
                 {left + padding, gridTop, left + width - padding, gridTop + rowHeight_}, DT_CENTER | DT_VCENTER);
        left += width;
    }
    // Only the rows in the pane: a table may have many.
    RECT area{};
    GetClientRect(pane_, &area);
    // Rows above the pane are skipped, with some to spare for rounding. With gridTop at -1000 and
    // rows of 20, it starts at row 48, whose top is -1000 + 49 * 20 = -20. A table without rows
    // gets a lastRow of -1, and the loop does not run.
    const std::int32_t firstRow = std::max<std::int32_t>(0, (0 - gridTop) / rowHeight_ - 2);
    const std::int32_t lastRow =
        std::min<std::int32_t>(table.rowCount() - 1, (area.bottom - gridTop) / rowHeight_ + 1);
    // Declared before the selection below, so that the old pen is back in the context before this
    // one is deleted.
    const GdiObject<HPEN> grid(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
    const SelectedObject pen(context, grid.get());
    for (std::int32_t row = firstRow; row <= lastRow; ++row) {
        const int top = gridTop + (row + 1) * rowHeight_;
        drawLine(context, wide(table.rowLabels()[row]),
                 {x + padding, top, x + placed.columns[0] - padding, top + rowHeight_}, DT_LEFT | DT_VCENTER);
        left = x + placed.columns[0];
        for (std::int32_t column = 0; column < table.columnCount(); ++column) {
            const int width = placed.columns[static_cast<std::size_t>(column) + 1];
            drawLine(context, drawnCellText(index, row, column),
                     {left + padding, top, left + width - padding, top + rowHeight_}, DT_RIGHT | DT_VCENTER);
            left += width;
        }
        // A line along the top of each row; that of row 0 also divides the header from the data.
        MoveToEx(context, x, top, nullptr);
        LineTo(context, x + gridWidth, top);
    }
    // Without the hollow brush, Rectangle would fill its inside and cover the texts drawn before
    // it.
    const SelectedObject hollow(context, GetStockObject(HOLLOW_BRUSH));
    Rectangle(context, x, gridTop, x + gridWidth, gridTop + gridHeight);
    // On the last pixel of the labels' column, just left of the first data column.
    MoveToEx(context, x + placed.columns[0] - 1, gridTop, nullptr);
    LineTo(context, x + placed.columns[0] - 1, gridTop + gridHeight);
    // The same gap of 4 that measureFrom counts into the table's height.
    int footnoteTop = gridTop + gridHeight + 4;
    for (const std::string& footnote : table.footnotes()) {
        drawLine(context, wide(footnote), {x, footnoteTop, x + (1 << 20), footnoteTop + lineHeight_},
                 DT_LEFT | DT_VCENTER);
        footnoteTop += lineHeight_;
    }
}

}  // namespace host::win32gui
