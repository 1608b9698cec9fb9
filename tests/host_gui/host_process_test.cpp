// The real kestrum-host on the virtual display: started on the private bus with Qt's X11 platform,
// placed over the bus, and found on the X server by the titles its windows give (as a tour script
// finds them). Skipped where there is no X display.
#include "host_calls.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct XWindow {
    std::string title;
    int left, top, width, height;
    bool viewable;
};

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

std::string titleOf(Display* display, Window window) {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    return title;
}

// The top-level window with this title, as the X server has it now.
std::optional<XWindow> findWindow(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    std::optional<XWindow> found;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (titleOf(display, children[i]) != title) continue;
        XWindowAttributes attributes;
        XGetWindowAttributes(display, children[i], &attributes);
        int left = 0, top = 0;
        Window child;
        XTranslateCoordinates(display, children[i], root, 0, 0, &left, &top, &child);
        found = XWindow{title, left, top, attributes.width, attributes.height, attributes.map_state == IsViewable};
    }
    if (children != nullptr) XFree(children);
    return found;
}

class AHostOnTheDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (DISPLAY is not set)";
        display.reset(XOpenDisplay(nullptr));
        if (!display) GTEST_SKIP() << "the X display in DISPLAY does not answer";
    }

    // Polls the X server until the window stands as expected, or the time is up.
    std::optional<XWindow> waitForWindow(const std::string& title, std::function<bool(const XWindow&)> done) {
        std::optional<XWindow> window;
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(20ms)) {
            window = findWindow(display.get(), title);
            if (window && done(*window)) break;
        }
        return window;
    }

    testbus::PrivateBus bus;
    std::unique_ptr<Display, CloseDisplay> display;
};

TEST_F(AHostOnTheDisplay, ShowsItsWindowsWithTheirTitlesWhereTheAutomationPlacesThem) {
    const auto host = bus.startHost({}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(bus.waitForHost());
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    servicetest::HostCalls calls(*connection);
    const std::string output = calls.prepare();
    calls.set(output, servicetest::outputDocumentInterface, "WindowState", std::int32_t{2});
    calls.set(output, servicetest::outputDocumentInterface, "Left", std::int32_t{0});
    calls.set(output, servicetest::outputDocumentInterface, "Width", std::int32_t{900});
    calls.set(output, servicetest::outputDocumentInterface, "Top", std::int32_t{225});
    calls.set(output, servicetest::outputDocumentInterface, "Height", std::int32_t{400});
    calls.set(output, servicetest::outputDocumentInterface, "Marked", true);
    calls.set(output, servicetest::outputDocumentInterface, "Visible", true);
    const std::string data = "/org/kestrum/Host1/data/1";
    calls.set(data, servicetest::dataDocumentInterface, "WindowState", std::int32_t{2});
    calls.set(data, servicetest::dataDocumentInterface, "Left", std::int32_t{473});
    calls.set(data, servicetest::dataDocumentInterface, "Width", std::int32_t{500});
    calls.set(data, servicetest::dataDocumentInterface, "Top", std::int32_t{0});
    calls.set(data, servicetest::dataDocumentInterface, "Height", std::int32_t{400});
    calls.set(data, servicetest::dataDocumentInterface, "Visible", true);

    // Without a window manager on the virtual display the frame is the window itself.
    const auto placedAt = [](int left, int top, int width, int height) {
        return [=](const XWindow& window) {
            return window.viewable && window.left == left && window.top == top && window.width == width &&
                   window.height == height;
        };
    };
    const auto outputWindow = waitForWindow("Output1* (Designated) - Kestrum Output", placedAt(0, 225, 900, 400));
    ASSERT_TRUE(outputWindow) << "no output window with that title";
    EXPECT_TRUE(placedAt(0, 225, 900, 400)(*outputWindow))
        << outputWindow->left << "," << outputWindow->top << " " << outputWindow->width << "x" << outputWindow->height;
    const auto dataWindow = waitForWindow("Employee data.sav - Kestrum Data", placedAt(473, 0, 500, 400));
    ASSERT_TRUE(dataWindow) << "no data window with that title";
    EXPECT_TRUE(placedAt(473, 0, 500, 400)(*dataWindow))
        << dataWindow->left << "," << dataWindow->top << " " << dataWindow->width << "x" << dataWindow->height;

    calls.invoke(servicetest::root, servicetest::applicationInterface, "ShutDown");
    EXPECT_EQ(host->waitForExit(), 0);
}

TEST_F(AHostOnTheDisplay, StartedByAPersonShowsAnOutputWindowAndTheFilesGiven) {
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    const auto host = bus.startHost({"--window", sample}, {"QT_QPA_PLATFORM=xcb"});
    const auto shown = [](const XWindow& window) { return window.viewable; };
    EXPECT_TRUE(waitForWindow("Output1 (Designated) - Kestrum Output", shown));
    EXPECT_TRUE(waitForWindow("Employee data.sav - Kestrum Data", shown));
    ASSERT_TRUE(bus.waitForHost()) << "a host started by a person serves the bus too";
}

// No X server answers at this display: the host must still serve its callers, without windows
// they could see, rather than end at its start.
TEST(AHostStartedByTheAutomation, ServesTheBusWhenTheSessionsDisplayIsGone) {
    testbus::PrivateBus bus;
    const auto host = bus.startHost({}, {"DISPLAY=:987", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(bus.waitForHost());
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    servicetest::HostCalls calls(*connection);
    const std::string output = calls.prepare();
    calls.set(output, servicetest::outputDocumentInterface, "Visible", true);
    calls.invoke(servicetest::root, servicetest::applicationInterface, "ShutDown");
    EXPECT_EQ(host->waitForExit(), 0);
}

}  // namespace
