/*
 * Turns the automation's window settings into what a backend does with a window: hide it, show it
 * where it stands, or show it at a computed frame. PlacementRule::decide compares the settings
 * with those it last accepted and asks wantedFrame for a size and corner only when the window must
 * be placed again. personPlacement makes settings of the same kind for windows that a person
 * opens.
 */
#include "host/presentation/window_rules.h"

#include <algorithm>

namespace host::presentation {
namespace {

// Where the first window that a person opens stands, and how far each next one moves.
constexpr Point personCorner{40, 40};
constexpr std::int32_t cascadeStep = 30;
constexpr int cascadeLength = 10;

constexpr Size outputFrame{900, 600};
constexpr Size dataFrame{600, 400};

// Visible is left out: decide compares placements only after it has dealt with the hidden ones.
bool samePlace(const engine::WindowPlacement& one, const engine::WindowPlacement& other) {
    return one.state == other.state && one.left == other.left && one.top == other.top && one.width == other.width &&
           one.height == other.height;
}

Showing showingOf(std::int32_t state) {
    switch (state) {
        case codeOf(WindowState::Minimized): return Showing::Minimized;
        case codeOf(WindowState::Maximized): return Showing::Maximized;
        // A code that the automation should have refused shows the window as a normal one.
        default: return Showing::Normal;
    }
}

}  // namespace

Size defaultFrame(WindowKind kind) { return kind == WindowKind::Output ? outputFrame : dataFrame; }

WantedFrame wantedFrame(const engine::WindowPlacement& placement, WindowKind kind, Size screen) {
    const Size fallback = defaultFrame(kind);
    // Without a screen to measure, the default size is the bound.
    const Size bound{screen.width > 0 ? screen.width : fallback.width, screen.height > 0 ? screen.height : fallback.height};
    const Size asked{placement.width > 0 ? placement.width : fallback.width,
                     placement.height > 0 ? placement.height : fallback.height};
    // Each side is bounded by itself: 5000 by 600 asked on a 1920 by 1080 screen gives 1920 by
    // 600.
    WantedFrame frame{std::nullopt, {std::min(asked.width, bound.width), std::min(asked.height, bound.height)}};
    // One setting is enough to count as placed: with Width alone set, the window goes to the
    // corner 0, 0.
    const bool neverPlaced = placement.left == 0 && placement.top == 0 && placement.width == 0 && placement.height == 0;
    if (!neverPlaced) frame.corner = Point{placement.left, placement.top};
    return frame;
}

PlacementDecision PlacementRule::decide(const engine::WindowPlacement& placement, bool shownNow, Size screen) {
    if (!placement.visible || placement.state == codeOf(WindowState::NeverPlaced)) {
        // Forgetting the settings makes the next showing place the window again, even when they
        // are the same.
        shown_.reset();
        return {Showing::Hidden, false, {}};
    }
    // Setting Left from 100 to 100 on a shown window leaves it where a person dragged it; 100 to
    // 120 moves it.
    const bool placeAgain = !shownNow || !shown_ || !samePlace(*shown_, placement);
    shown_ = placement;
    PlacementDecision decision{showingOf(placement.state), placeAgain, {}};
    if (placeAgain && decision.showing != Showing::Maximized) decision.frame = wantedFrame(placement, kind_, screen);
    return decision;
}

// The offset wraps by the remainder: with 3 windows before, the corner is 40 + 90 = 130 both ways;
// with 10 it is 40 again.
engine::WindowPlacement personPlacement(int placedBefore) {
    const std::int32_t step = cascadeStep * (placedBefore % cascadeLength);
    return {codeOf(WindowState::Normal), personCorner.left + step, personCorner.top + step, outputFrame.width,
            outputFrame.height, true};
}

}  // namespace host::presentation
