/*
 * Works out, without any toolkit, what a backend should show and what it should report back: the
 * order for making controls, the filters of a file dialog, the outcome of a closed dialog or
 * message box. Only the file dialog's state lasts between calls; the other functions work from
 * their arguments alone. A click runs through dispatchEvent on the handlers its window passes in.
 */
#include "platform/ui_backends.h"

#include "runtime/stances.h"

#include <algorithm>
#include <numeric>

namespace platform {

std::vector<std::size_t> tabOrder(std::span<const ControlDesign> controls) {
    std::vector<std::size_t> order(controls.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return controls[a].tabIndex < controls[b].tabIndex; });
    return order;
}

ScrollBarsShown scrollBarsOf(ScrollBars bars) {
    return {bars == ScrollBars::Horizontal || bars == ScrollBars::Both,
            bars == ScrollBars::Vertical || bars == ScrollBars::Both};
}

void dispatchClick(Ui& ui, const ClickHandlers& handlers, const std::string& name) {
    const auto found = handlers.find(name);
    // An empty std::function counts as no handler, since calling one would throw
    // std::bad_function_call.
    if (found == handlers.end() || !found->second) return;
    const std::function<void()> handler = found->second;
    try {
        dispatchEvent(ui, handler);
    } catch (const runtime::ProgramEnded&) {
        // The end of the program interrupted the unhandled-error message; the program is ending already.
    }
}

std::vector<FileFilter> parseFileFilter(const Text& filter) {
    std::vector<Text> parts;
    for (std::size_t start = 0;;) {
        const std::size_t bar = filter.find(u'|', start);
        parts.push_back(filter.substr(start, bar == Text::npos ? Text::npos : bar - start));
        if (bar == Text::npos) break;
        start = bar + 1;
    }
    std::vector<FileFilter> filters;
    // The bound i + 1 drops an odd last part: "A|*.a|B" splits into three parts and gives one
    // filter. An empty text gives one empty part and so no filter.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], parts[i + 1]});
    return filters;
}

std::size_t shownFilterIndex(std::int32_t index, std::size_t count) {
    // The test for 1 comes before the cast, which would turn a negative index into a huge one. Of
    // three filters, 3 gives 3, while 0 and 4 give 1; a count of 0 gives 1 too.
    return index >= 1 && static_cast<std::size_t>(index) <= count ? static_cast<std::size_t>(index) : 1;
}

void FileDialogState::closed(const std::optional<Text>& chosen, std::int32_t filterShown) {
    if (!chosen) {
        if (cancelError_) runtime::raise(runtime::ErrorCode::DialogCancelled);
        return;
    }
    fileName_ = *chosen;
    if (filterShown > 0) filterIndex_ = filterShown;
}

namespace {

constexpr std::int32_t buttonSetMask = 0x0f;

}  // namespace

std::optional<std::int32_t> escapeAnswer(std::int32_t style) {
    // The mask strips the icon and default button: YesNo + Question + DefaultButton2 is 292, and
    // 292 & 0x0f is 4, YesNo again.
    switch (style & buttonSetMask) {
    case msgbox::OkCancel:
    case msgbox::YesNoCancel:
    case msgbox::RetryCancel: return msgbox::Cancel;
    case msgbox::AbortRetryIgnore:
    case msgbox::YesNo: return std::nullopt;
    default: return msgbox::Ok;  // OK alone, which a set that the platform lacks shows too
    }
}

std::int32_t platformAnswer(std::int32_t style, std::int32_t answer) {
    return answer == msgbox::Cancel && (style & buttonSetMask) == msgbox::OkOnly ? msgbox::Ok : answer;
}

}  // namespace platform
