// What the host's windows do with the changes that the automation reports, decided once for
// every toolkit: which parts of which windows each change makes stale, and the gathering of
// changes until the backend shows them all at once, so that a pass of many calls draws once or a
// few times, not once a call. The backend keeps the delay (its own timer):
//
//   if (gatherer.hear(window, heard, outputWindows)) startTimer(delay);
//   ... on the timer: for (const auto& [window, stale] : gatherer.take()) draw(window, stale);
#pragma once

#include "host/core/changes.h"

#include <map>
#include <utility>

namespace host::presentation {

// What a refresh brings up to date; several at once as flags.
enum Refresh : unsigned {
    Placement = 1,  // WindowState, Left, Top, Width, Height, Visible
    Title = 2,
    Items = 4,      // items added at the end
    Selection = 8,  // the automation's Selected
    Drawing = 16,   // hidden cells, activation: the items as drawn
};

// What the windows hear from the host.
enum class Heard {
    DocumentAdded,            // a document with a window of its own
    DesignatedDocumentAdded,  // an output document that takes the designation from another
    WindowSettings,           // WindowState, Left, Top, Width, Height or Visible set
    ItemsAdded,
    Selection,
    Activation,
    Cells,                // hidden or shown, which also marks the output unsaved
    Saved,                // a new name, no longer unsaved
    DesignationChanged,   // another output document became the designated one
};

struct Refreshes {
    unsigned window = 0;             // the document's own window
    unsigned everyOutputWindow = 0;  // each output window: the designated mark moves
};

Refreshes refreshesFor(Heard heard);

// What the windows hear of a change to an output document's contents.
Heard heardOf(core::OutputChange change);

// The stale parts of each window since the last take(). `Window` is the backend's window type.
template <typename Window>
class ChangeGatherer {
public:
    // True when this is the first change since the last take(): the backend then starts its delay.
    bool mark(Window* window, unsigned stale) {
        if (window == nullptr || stale == 0) return false;
        const bool first = stale_.empty();
        stale_[window] |= stale;
        return first;
    }
    // Marks what `heard` makes stale: parts of the window, and of every output window where the
    // designated mark moves (`outputWindows` maps documents to the backend's owning pointers).
    // True when this is the first change since the last take().
    template <typename OutputWindows>
    bool hear(Window* window, Heard heard, const OutputWindows& outputWindows) {
        const Refreshes refreshes = refreshesFor(heard);
        bool first = mark(window, refreshes.window);
        if (refreshes.everyOutputWindow != 0)
            for (const auto& [document, each] : outputWindows)
                first = mark(each.get(), refreshes.everyOutputWindow) || first;
        return first;
    }
    // A window that closes: nothing is drawn on it any more.
    void forget(Window* window) { stale_.erase(window); }
    bool empty() const { return stale_.empty(); }
    std::map<Window*, unsigned> take() { return std::exchange(stale_, {}); }

private:
    std::map<Window*, unsigned> stale_;
};

}  // namespace host::presentation
