// The frame that a window wants for the automation's settings, and when a setting moves it.
#include "host/presentation/window_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

using host::engine::WindowPlacement;
using namespace host::presentation;

constexpr Size screen{1280, 800};
// Adding anything to this value overflows a 32-bit integer, so sizes that use it also test that
// the bounds are found without such a sum.
constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();

// Gives a visible window in the normal state, so that the rows differ only in their four numbers.
WindowPlacement normal(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    return {codeOf(WindowState::Normal), left, top, width, height, true};
}

struct FrameCase {
    const char* name;
    WindowPlacement placement;
    WindowKind kind;
    Size screen;
    WantedFrame frame;
};

void PrintTo(const FrameCase& row, std::ostream* out) { *out << row.name; }

class AWantedFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(AWantedFrame, FollowsTheSettingsWithinTheScreen) {
    const FrameCase& row = GetParam();
    EXPECT_EQ(wantedFrame(row.placement, row.kind, row.screen), row.frame);
}

// Four zeros mean never placed: the frame has no corner and the window manager chooses one. As
// soon as one number is set the corner is used, even when it is 0, 0. A side that is zero or
// negative takes the default of its kind, 900 by 600 for output and 600 by 400 for data. Then each
// side is cut to the screen on its own, so 500 by 16000 becomes 500 by 800. With an empty screen
// the default is the bound instead: the largest width becomes 900, while 300 stays.
INSTANTIATE_TEST_SUITE_P(
    Settings, AWantedFrame,
    ::testing::Values(
        FrameCase{"AsSet", normal(473, 0, 500, 400), WindowKind::Data, screen, {Point{473, 0}, {500, 400}}},
        FrameCase{"NeverPlacedOutputAtItsDefaultWhereTheWindowManagerPutsIt", normal(0, 0, 0, 0), WindowKind::Output,
                  screen, {std::nullopt, {900, 600}}},
        FrameCase{"NeverPlacedDataAtItsDefault", normal(0, 0, 0, 0), WindowKind::Data, screen, {std::nullopt, {600, 400}}},
        FrameCase{"ADefaultLargerThanASmallScreenFitsIt", normal(0, 0, 0, 0), WindowKind::Output, {800, 480},
                  {std::nullopt, {800, 480}}},
        FrameCase{"OnlyACornerSetKeepsTheDefaultSize", normal(30, 40, 0, 0), WindowKind::Output, screen,
                  {Point{30, 40}, {900, 600}}},
        FrameCase{"OnlyASizeSetIsPlacedAtTheTopLeft", normal(0, 0, 700, 500), WindowKind::Output, screen,
                  {Point{0, 0}, {700, 500}}},
        FrameCase{"ANegativeSizeIsTheDefault", normal(10, 10, -5, -1), WindowKind::Data, screen,
                  {Point{10, 10}, {600, 400}}},
        FrameCase{"ASizeNoScreenHasIsTheScreens", normal(0, 0, 16000, 16000), WindowKind::Output, screen,
                  {Point{0, 0}, screen}},
        FrameCase{"TheLargestSizeIsTheScreens", normal(5, 5, largest, largest), WindowKind::Data, screen,
                  {Point{5, 5}, screen}},
        FrameCase{"OneSideBeyondTheScreenIsCutAlone", normal(0, 0, 500, 16000), WindowKind::Data, screen,
                  {Point{0, 0}, {500, 800}}},
        FrameCase{"WithoutAScreenTheDefaultIsTheBound", normal(0, 0, largest, 300), WindowKind::Output, {},
                  {Point{0, 0}, {900, 300}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One setting after another on the same window, as the automation makes them.
struct Step {
    // Printed with a failed expectation, to tell which step of the row went wrong.
    const char* what;
    WindowPlacement placement;
    bool shownNow;  // whether the window is on the screen when the setting comes
    Showing showing;
    // Whether the window is to be moved and sized at this step. It is false for a hidden window,
    // and for a shown one whose setting has not changed.
    bool place;
};

struct PlacementCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PlacementCase& row, std::ostream* out) { *out << row.name; }

// The placement is taken by value, so the shared one below keeps its own state and visibility.
WindowPlacement withState(WindowPlacement placement, WindowState state) {
    placement.state = codeOf(state);
    return placement;
}

WindowPlacement invisible(WindowPlacement placement) {
    placement.visible = false;
    return placement;
}

// The common starting point of the steps. Its numbers are all set, so its wanted frame has a
// corner and no defaults.
const WindowPlacement placed = normal(10, 20, 600, 400);

class APlacementRule : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(APlacementRule, MovesTheWindowOnlyForANewPlaceOrAWindowNotShown) {
    // One rule serves all steps of a row, because a decision depends on the setting before it. A
    // new rule for each step would place the window every time.
    PlacementRule rule(WindowKind::Output);
    for (const Step& step : GetParam().steps) {
        const PlacementDecision decision = rule.decide(step.placement, step.shownNow, screen);
        EXPECT_EQ(decision.showing, step.showing) << step.what;
        EXPECT_EQ(decision.place, step.place) << step.what;
        // A frame has a meaning only when the window is to be placed. For a maximised window the
        // numbers are left unchecked, since it fills the screen whatever they say.
        if (decision.place && decision.showing != Showing::Maximized) {
            EXPECT_EQ(decision.frame, wantedFrame(step.placement, WindowKind::Output, screen)) << step.what;
        }
    }
}

// A window is placed when its state or its numbers differ from the last setting, or when it is not
// on the screen now. In the third row the numbers stay the same throughout, yet each change of
// state places the window. Repeating the same setting on a shown window must not, or a window that
// a person has dragged would jump back. Hidden steps place nothing, so the next visible one has
// to. State 7 is no known code and is treated as normal.
INSTANTIATE_TEST_SUITE_P(
    Settings, APlacementRule,
    ::testing::Values(
        PlacementCase{"ANewDocumentStaysHidden", {{"a new document", WindowPlacement{}, false, Showing::Hidden, false}}},
        PlacementCase{"NeverPlacedIsHiddenWhateverVisibleSays",
                      {{"state 0, visible", withState(placed, WindowState::NeverPlaced), false, Showing::Hidden, false}}},
        PlacementCase{"EachStateShowsItsWay",
                      {{"normal", placed, false, Showing::Normal, true},
                       {"minimised", withState(placed, WindowState::Minimized), true, Showing::Minimized, true},
                       {"maximised", withState(placed, WindowState::Maximized), true, Showing::Maximized, true},
                       {"normal again", placed, true, Showing::Normal, true}}},
        PlacementCase{"VisibleAgainLeavesAShownWindowWhereItStands",
                      {{"placed", placed, false, Showing::Normal, true},
                       {"visible again", placed, true, Showing::Normal, false}}},
        PlacementCase{"ANewPlaceMovesIt",
                      {{"placed", placed, false, Showing::Normal, true},
                       {"another left", normal(30, 20, 600, 400), true, Showing::Normal, true}}},
        PlacementCase{"VisibleAloneHidesAndShowsItAgainAtItsPlace",
                      {{"placed", placed, false, Showing::Normal, true},
                       {"visible false", invisible(placed), true, Showing::Hidden, false},
                       {"visible true", placed, false, Showing::Normal, true}}},
        PlacementCase{"AWindowHiddenBehindTheRulesBackIsPlacedAgain",
                      {{"placed", placed, false, Showing::Normal, true},
                       {"the same, but not shown now", placed, false, Showing::Normal, true}}},
        PlacementCase{"ACodeOutsideTheTableShowsANormalWindow",
                      {{"state 7", WindowPlacement{7, 10, 20, 600, 400, true}, false, Showing::Normal, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each corner lies 30 further right and down than the one before, starting at 40, and the count
// wraps at ten: 9 placed before give 40 + 9 * 30 = 310, and 10 give 40 again.
TEST(ThePeoplesWindows, CascadeFromTheTopLeftAndStartAgainAfterTen) {
    const std::vector<std::pair<int, Point>> corners = {{0, {40, 40}}, {1, {70, 70}}, {9, {310, 310}}, {10, {40, 40}}};
    for (const auto& [before, corner] : corners) {
        const WindowPlacement placement = personPlacement(before);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Point{placement.left, placement.top}), corner) << before << " placed before";
        EXPECT_EQ((Size{placement.width, placement.height}), defaultFrame(WindowKind::Output));
        EXPECT_EQ(placement.state, codeOf(WindowState::Normal));
        EXPECT_TRUE(placement.visible);
    }
}

}  // namespace
