// How the host's document windows take the settings of the automation, decided once for every
// toolkit: the WindowState codes, the frame a window wants (its default size when never sized,
// a size no larger than the screen), when a setting moves a window and when it leaves it where a
// person put it, and where the windows that a person opens stand. A backend asks, then draws:
//
//   const PlacementDecision decision = rule.decide(document.window, isShownNow, screenSize);
//   switch (decision.showing) { ... }   // hide, or show minimised, normal or maximised,
//   if (decision.place) ...             // at decision.frame, else where it stands
//
// The standard library alone, so that the Qt windows and the Win32 windows share it.
#pragma once

#include "host/engine/documents/output.h"

#include <cstdint>
#include <optional>

namespace host::presentation {

// WindowState codes of the automation interface (docs/automation.md).
enum class WindowState : std::int32_t {
    NeverPlaced = 0,  // hidden, whatever Visible says: the state of a new document
    Minimized = 1,
    Normal = 2,
    Maximized = 3,
};
inline constexpr std::int32_t lowestWindowState = 0;
inline constexpr std::int32_t highestWindowState = 3;
constexpr bool isWindowState(std::int32_t code) { return code >= lowestWindowState && code <= highestWindowState; }
constexpr std::int32_t codeOf(WindowState state) { return static_cast<std::int32_t>(state); }

enum class WindowKind { Data, Output };

struct Size {
    std::int32_t width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
    std::int32_t left = 0, top = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The outer frame that the automation wants, title bar included.
struct WantedFrame {
    std::optional<Point> corner;  // none: the window manager places the window
    Size size;
    friend bool operator==(const WantedFrame&, const WantedFrame&) = default;
};

// The frame of a window whose Width or Height the automation never set (the engine's 0): an
// output window as large as a person's, which shows a table of correlations whole.
Size defaultFrame(WindowKind kind);

// The frame for the settings on a screen whose available area (without panels) is `screen`.
// A window never placed (Left, Top, Width and Height all still 0) gets no corner. A size never
// set (0 or below) is the default one; every size is at most the screen's, since a window's
// buffer grows with its area and a size that no screen has would take the host's memory.
WantedFrame wantedFrame(const engine::WindowPlacement& placement, WindowKind kind, Size screen);

// How a window shows.
enum class Showing { Hidden, Minimized, Normal, Maximized };

struct PlacementDecision {
    Showing showing = Showing::Hidden;
    // Whether the window goes to `frame` (maximised: the screen's); false leaves it where it
    // stands, where a person may have moved it.
    bool place = false;
    WantedFrame frame;
};

// One per window: it remembers which settings the window shows, so that a setting that leaves
// them as they were (Visible again on a shown window, the same Left) does not move the window.
class PlacementRule {
public:
    explicit PlacementRule(WindowKind kind) : kind_(kind) {}

    // What the window does with `placement`; `shownNow`: whether it is on the screen now.
    PlacementDecision decide(const engine::WindowPlacement& placement, bool shownNow, Size screen);

private:
    WindowKind kind_;
    std::optional<engine::WindowPlacement> shown_;
};

// The settings of the `placedBefore`+1-th window that a person opens (File > Open, --window):
// normal and visible at a person's size, each next one a step down and right of the one before,
// starting again at the top left after ten.
engine::WindowPlacement personPlacement(int placedBefore);

}  // namespace host::presentation
