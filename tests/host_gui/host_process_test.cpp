// The real kestrum-host on the virtual display: started on the private bus with Qt's X11 platform,
// placed over the bus, and found on the X server by the titles its windows give (as a tour script
// finds them). Skipped where there is no X display. The same under a window manager, on a virtual
// display of the test's own with openbox, which frames each window after it is shown as a
// person's desktop does; skipped where Xvfb or openbox is not installed.
#include "host_calls.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A top-level window by its outer frame: the window manager's frame around it where there is one
// (its _NET_FRAME_EXTENTS), else the window itself.
struct XWindow {
    std::string title;
    int left, top, width, height;
    bool viewable;
    int titleBar;  // the frame's top edge, title bar included; 0 without a window manager
    Window id;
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

// left, right, top, bottom of the window manager's frame; zeros where it has none.
std::vector<long> frameExtentsOf(Display* display, Window window) {
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> margins(4, 0);
    if (XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count == 4)
        margins.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
    if (data != nullptr) XFree(data);
    return margins;
}

// The window with this title below `parent`: a child of the root, or of a window manager's frame.
std::optional<Window> findTitled(Display* display, Window parent, const std::string& title, int depth) {
    Window root, grandparent, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(display, parent, &root, &grandparent, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count && !found; ++i)
        if (titleOf(display, children[i]) == title) found = children[i];
    for (unsigned int i = 0; i < count && !found && depth > 1; ++i)
        found = findTitled(display, children[i], title, depth - 1);
    if (children != nullptr) XFree(children);
    return found;
}

// A window that the host destroys between the test's listing of the windows and its reading of
// one is no error of the host's; Xlib's own handler would end the test program for it.
int ignoreVanishedWindow(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    char text[256];
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    ADD_FAILURE() << "X error: " << text;
    return 0;
}

// The top-level window with this title, as the X server has it now.
std::optional<XWindow> findWindow(Display* display, const std::string& title) {
    const Window root = DefaultRootWindow(display);
    const std::optional<Window> window = findTitled(display, root, title, 3);
    if (!window) return std::nullopt;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, *window, &attributes) == 0) return std::nullopt;  // gone meanwhile
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(display, *window, root, 0, 0, &left, &top, &child);
    const std::vector<long> frame = frameExtentsOf(display, *window);
    const int frameLeft = static_cast<int>(frame[0]), frameRight = static_cast<int>(frame[1]);
    const int frameTop = static_cast<int>(frame[2]), frameBottom = static_cast<int>(frame[3]);
    return XWindow{title,
                   left - frameLeft,
                   top - frameTop,
                   attributes.width + frameLeft + frameRight,
                   attributes.height + frameTop + frameBottom,
                   attributes.map_state == IsViewable,
                   frameTop,
                   *window};
}

std::string describe(const std::optional<XWindow>& window) {
    if (!window) return "no window with that title";
    return "its frame at " + std::to_string(window->left) + "," + std::to_string(window->top) + " " +
           std::to_string(window->width) + "x" + std::to_string(window->height);
}

// HOME and the XDG folders of a home of the test's own, below the bus's folder, for every tool that
// a test starts (openbox keeps its log in the cache folder, Qt its settings in the config folder),
// so that nothing a test runs writes into the home of the person running it. `more` adds or
// replaces variables.
std::vector<std::string> ownHome(const testbus::PrivateBus& bus, std::vector<std::string> more = {}) {
    const std::filesystem::path home = bus.folder() / "home";
    const std::filesystem::path runtime = bus.folder() / "runtime";
    for (const std::filesystem::path& folder : {home / ".cache", home / ".local" / "state", runtime})
        std::filesystem::create_directories(folder);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> environment = {"HOME=" + home.string(),
                                            "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                            "XDG_STATE_HOME=" + (home / ".local" / "state").string(),
                                            "XDG_CONFIG_HOME=" + bus.configHome().string(),
                                            "XDG_DATA_HOME=" + bus.dataHome().string(),
                                            "XDG_RUNTIME_DIR=" + runtime.string()};
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

// Done when the window is shown with its frame at that place and of that size.
std::function<bool(const XWindow&)> placedAt(int left, int top, int width, int height) {
    return [=](const XWindow& window) {
        return window.viewable && window.left == left && window.top == top && window.width == width &&
               window.height == height;
    };
}

// The settings of the correlation applet: each document's six, the data window right of the
// applet, the output window below it.
void placeAsTheCorrelationApplet(servicetest::HostCalls& calls, const std::string& output) {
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
}

constexpr char outputTitle[] = "Output1* (Designated) - Kestrum Output";
constexpr char dataTitle[] = "Employee data.sav - Kestrum Data";

class AHostOnTheDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (DISPLAY is not set)";
        XSetErrorHandler(ignoreVanishedWindow);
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
    const auto host = bus.startHost({}, ownHome(bus, {"QT_QPA_PLATFORM=xcb"}));
    ASSERT_TRUE(bus.waitForHost());
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    servicetest::HostCalls calls(*connection);
    placeAsTheCorrelationApplet(calls, calls.prepare());

    // Without a window manager on the virtual display the frame is the window itself.
    const auto outputWindow = waitForWindow(outputTitle, placedAt(0, 225, 900, 400));
    EXPECT_TRUE(outputWindow && placedAt(0, 225, 900, 400)(*outputWindow)) << describe(outputWindow);
    const auto dataWindow = waitForWindow(dataTitle, placedAt(473, 0, 500, 400));
    EXPECT_TRUE(dataWindow && placedAt(473, 0, 500, 400)(*dataWindow)) << describe(dataWindow);

    calls.invoke(servicetest::root, servicetest::applicationInterface, "ShutDown");
    EXPECT_EQ(host->waitForExit(), 0);
}

TEST_F(AHostOnTheDisplay, StartedByAPersonShowsAnOutputWindowAndTheFilesGiven) {
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    const auto host = bus.startHost({"--window", sample}, ownHome(bus, {"QT_QPA_PLATFORM=xcb"}));
    const auto shown = [](const XWindow& window) { return window.viewable; };
    EXPECT_TRUE(waitForWindow("Output1 (Designated) - Kestrum Output", shown));
    EXPECT_TRUE(waitForWindow("Employee data.sav - Kestrum Data", shown));
    ASSERT_TRUE(bus.waitForHost()) << "a host started by a person serves the bus too";
}

bool eventually(const std::function<bool()>& done);

// Closes the window as a person does with its close button: the window manager's request.
void closeAsAPerson(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

const auto viewable = [](const XWindow& window) { return window.viewable; };

// The applets' table saved by the batch mode, as a .kno file of the bus's folder.
std::string savedTable(testbus::PrivateBus& bus) {
    const std::string commands = (bus.folder() / "commands.txt").string(), kno = (bus.folder() / "table.kno").string();
    std::FILE* file = std::fopen(commands.c_str(), "w");
    std::fputs(servicetest::correlations, file);
    std::fclose(file);
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    EXPECT_EQ(bus.runHost({"--data", sample, "--run", commands, "--save", kno}).status, 0);
    return kno;
}

// ---- One host per session -----------------------------------------------------------------------

struct SecondStartCase {
    const char* name;
    std::function<std::vector<std::string>(testbus::PrivateBus& bus)> files;
    const char* shownTitle;
    friend void PrintTo(const SecondStartCase& row, std::ostream* out) { *out << row.name; }
};

class APersonsSecondStart : public AHostOnTheDisplay, public ::testing::WithParamInterface<SecondStartCase> {};

TEST_P(APersonsSecondStart, HandsItsFilesToTheRunningHostAndEnds) {
    const std::vector<std::string> files = GetParam().files(bus);
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    const auto first = bus.startHost({"--window", sample}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(bus.waitForHost());
    ASSERT_TRUE(waitForWindow(dataTitle, viewable));

    std::vector<std::string> arguments{"--window"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const testbus::Finished second = bus.runHost(arguments, {"QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(second.status, 0) << second.standardError;
    EXPECT_EQ(second.standardError.find("already serves"), std::string::npos) << second.standardError;
    const auto shown = waitForWindow(GetParam().shownTitle, viewable);
    EXPECT_TRUE(shown && shown->viewable) << "no window \"" << GetParam().shownTitle << "\" on the display";
    EXPECT_EQ(bus.hostProcess(), first->pid()) << "the first host still serves the bus";
}

INSTANTIATE_TEST_SUITE_P(
    Files, APersonsSecondStart,
    ::testing::Values(
        SecondStartCase{"AnOutputFile", [](testbus::PrivateBus& bus) { return std::vector{savedTable(bus)}; },
                        "table.kno - Kestrum Output"},
        SecondStartCase{"ADataFile",
                        [](testbus::PrivateBus&) {
                            return std::vector{(testbus::sampleFolder() / "bank.sav").string()};
                        },
                        "bank.sav - Kestrum Data"},
        SecondStartCase{"NoFiles", [](testbus::PrivateBus&) { return std::vector<std::string>{}; },
                        "Output2 (Designated) - Kestrum Output"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AHostOnTheDisplay, StartedByAPersonWhoseFilesAllFailShowsAnEmptyOutputWindow) {
    const auto host = bus.startHost({"--window", (bus.folder() / "missing.kno").string()}, {"QT_QPA_PLATFORM=xcb"});
    const auto errorBox = waitForWindow("Kestrum", viewable);
    ASSERT_TRUE(errorBox && errorBox->viewable) << "no error box for the missing file";
    closeAsAPerson(display.get(), errorBox->id);
    const auto output = waitForWindow("Output1 (Designated) - Kestrum Output", viewable);
    EXPECT_TRUE(output && output->viewable) << "no output window after the error box";
}

// ---- No host out of a person's reach ------------------------------------------------------------

constexpr char emptyOutputTitle[] = "Output1 (Designated) - Kestrum Output";

TEST_F(AHostOnTheDisplay, StartedByAPersonEndsWhenTheyCloseItsLastWindow) {
    const auto host = bus.startHost({"--window"}, {"QT_QPA_PLATFORM=xcb"});
    const auto output = waitForWindow(emptyOutputTitle, viewable);
    ASSERT_TRUE(output && output->viewable);
    closeAsAPerson(display.get(), output->id);
    EXPECT_EQ(host->waitForExit(), 0);
}

// A caller of an automation host with a display: it shows an empty output document and either
// leaves before the person closes the window or after.
struct ReachCase {
    const char* name;
    bool callerLeavesFirst;
    friend void PrintTo(const ReachCase& row, std::ostream* out) { *out << row.name; }
};

class AHostThatACallerShowed : public AHostOnTheDisplay, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(AHostThatACallerShowed, EndsOnceItsLastWindowIsClosedAndNoCallerIsConnected) {
    const auto host = bus.startHost({}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(bus.waitForHost());
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    servicetest::HostCalls calls(*connection);
    const auto output =
        calls.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
    calls.set(output, servicetest::outputDocumentInterface, "WindowState", std::int32_t{2});
    calls.set(output, servicetest::outputDocumentInterface, "Visible", true);
    const auto window = waitForWindow(emptyOutputTitle, viewable);
    ASSERT_TRUE(window && window->viewable);

    if (GetParam().callerLeavesFirst) {
        connection.reset();
        EXPECT_FALSE(host->waitForExit(500ms)) << "ended while its window was on the screen";
        closeAsAPerson(display.get(), window->id);
    } else {
        closeAsAPerson(display.get(), window->id);
        EXPECT_TRUE(eventually([&] { return !findWindow(display.get(), emptyOutputTitle); }));
        EXPECT_FALSE(host->waitForExit(500ms)) << "ended while its caller was connected";
        connection.reset();
    }
    EXPECT_EQ(host->waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, AHostThatACallerShowed,
                         ::testing::Values(ReachCase{"CallerLeavesFirst", true}, ReachCase{"WindowClosedFirst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// As busctl drives it: each call on a connection of its own, and no window shown.
TEST_F(AHostOnTheDisplay, ThatShowedNoWindowOutlivesItsCallers) {
    const auto host = bus.startHost({}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(bus.waitForHost());
    {
        auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
        servicetest::HostCalls(*connection).prepare();
    }
    EXPECT_FALSE(host->waitForExit(500ms));
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    servicetest::HostCalls calls(*connection);
    const std::string items = calls.call<sdbus::ObjectPath>("/org/kestrum/Host1/output/1",
                                                             servicetest::outputDocumentInterface, "Items");
    EXPECT_EQ(calls.get<std::int32_t>(items, servicetest::itemsInterface, "Count"), servicetest::itemsOfOneRun);
    calls.invoke(servicetest::root, servicetest::applicationInterface, "ShutDown");
    EXPECT_EQ(host->waitForExit(), 0);
}

// A program found on PATH, or nothing.
std::optional<std::string> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

// A child process with its output silenced and `environment` over this one's, ended (SIGTERM, then
// reaped) by the destructor, and by its parent-death signal when the test program dies first.
class Child {
public:
    // `closeInChild`: a descriptor of this process that the child must not hold.
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
          int closeInChild = -1) {
        std::vector<std::string> variables = environment;
        const auto overridden = [&](const std::string& variable) {
            const std::string name = variable.substr(0, variable.find('=') + 1);
            return std::any_of(environment.begin(), environment.end(),
                               [&](const std::string& given) { return given.starts_with(name); });
        };
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (!overridden(*variable)) variables.emplace_back(*variable);
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe after fork from here on.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            const int nothing = ::open("/dev/null", O_RDWR);
            ::dup2(nothing, STDIN_FILENO);
            ::dup2(nothing, STDOUT_FILENO);
            ::dup2(nothing, STDERR_FILENO);
            if (closeInChild >= 0) ::close(closeInChild);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Polls until `done` holds, at most 10 s.
bool eventually(const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms))
        if (done()) return true;
    return false;
}

// Moves a window's frame as a person's drag does, through the window manager, with the frame's
// top left corner given (_NET_MOVERESIZE_WINDOW, north-west gravity, from a person's tool): a
// request to the window itself would be read by the window's own gravity.
void moveFrameAsAPerson(Display* display, Window window, int left, int top) {
    constexpr long northWest = 1, leftGiven = 1L << 8, topGiven = 1L << 9, fromAPerson = 2L << 12;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = northWest | leftGiven | topGiven | fromAPerson;
    event.xclient.data.l[1] = left;
    event.xclient.data.l[2] = top;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// A virtual display of the test's own, 1280x800, with openbox managing its windows.
class AHostUnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        const auto xvfb = onPath("Xvfb");
        const auto openbox = onPath("openbox");
        if (!xvfb || !openbox)
            GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/install-deps.sh installs them)";
        // Xvfb writes its display's number to the pipe's write end, which it inherits.
        int displayPipe[2];
        ASSERT_EQ(::pipe(displayPipe), 0);
        server = std::make_unique<Child>(std::vector<std::string>{*xvfb, "-displayfd", std::to_string(displayPipe[1]),
                                                                  "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                         ownHome(bus), displayPipe[0]);
        ::close(displayPipe[1]);
        std::string number;
        pollfd readable{displayPipe[0], POLLIN, 0};
        char digit;
        while (::poll(&readable, 1, 10000) == 1 && ::read(displayPipe[0], &digit, 1) == 1 && digit != '\n')
            number += digit;
        ::close(displayPipe[0]);
        ASSERT_TRUE(server->started() && !number.empty()) << "the virtual display did not start";
        displayName = ":" + number;
        XSetErrorHandler(ignoreVanishedWindow);
        display.reset(XOpenDisplay(displayName.c_str()));
        ASSERT_TRUE(display) << "the virtual display " << displayName << " does not answer";
        windowManager = std::make_unique<Child>(std::vector<std::string>{*openbox, "--sm-disable"},
                                                ownHome(bus, {"DISPLAY=" + displayName}));
        const Atom check = XInternAtom(display.get(), "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(eventually([&] {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), check, 0, 1, False,
                                                  XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                               count == 1;
            if (data != nullptr) XFree(data);
            return found;
        })) << "the window manager did not start";
    }

    void startHost() {
        host = bus.startHost({}, ownHome(bus, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + displayName}));
        ASSERT_TRUE(bus.waitForHost());
        connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
        calls = std::make_unique<servicetest::HostCalls>(*connection);
    }

    // Polls until the window stands as expected (framed by the window manager), or 10 s pass.
    std::optional<XWindow> waitForWindow(const std::string& title, const std::function<bool(const XWindow&)>& done) {
        std::optional<XWindow> window;
        eventually([&] {
            window = findWindow(display.get(), title);
            return window && window->titleBar > 0 && done(*window);
        });
        return window;
    }

    void TearDown() override {
        if (calls) calls->invoke(servicetest::root, servicetest::applicationInterface, "ShutDown");
        if (host) {
            EXPECT_EQ(host->waitForExit(), 0);
        }
    }

    testbus::PrivateBus bus;
    std::unique_ptr<Child> server;
    std::string displayName;
    std::unique_ptr<Display, CloseDisplay> display;
    std::unique_ptr<Child> windowManager;
    std::unique_ptr<testbus::HostProcess> host;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<servicetest::HostCalls> calls;
};

TEST_F(AHostUnderAWindowManager, PlacesTheOuterFramesWhereTheAutomationSetsThem) {
    startHost();
    placeAsTheCorrelationApplet(*calls, calls->prepare());
    const auto outputWindow = waitForWindow(outputTitle, placedAt(0, 225, 900, 400));
    EXPECT_TRUE(outputWindow && placedAt(0, 225, 900, 400)(*outputWindow)) << describe(outputWindow);
    const auto dataWindow = waitForWindow(dataTitle, placedAt(473, 0, 500, 400));
    EXPECT_TRUE(dataWindow && placedAt(473, 0, 500, 400)(*dataWindow)) << describe(dataWindow);
}

TEST_F(AHostUnderAWindowManager, OpensAWindowNeverPlacedOnTheScreenWithItsTitleBar) {
    startHost();
    // As the last-index applet shows the document it opens.
    const std::string output = calls->prepare();
    calls->set(output, servicetest::outputDocumentInterface, "Marked", true);
    calls->set(output, servicetest::outputDocumentInterface, "WindowState", std::int32_t{2});
    calls->set(output, servicetest::outputDocumentInterface, "Visible", true);
    const auto onTheScreen = [](const XWindow& window) {
        return window.viewable && window.left >= 0 && window.top >= 0 && window.left + window.width <= 1280 &&
               window.top + window.height <= 800 && window.width == 900 && window.height == 600;
    };
    const auto shown = waitForWindow(outputTitle, onTheScreen);
    EXPECT_TRUE(shown && onTheScreen(*shown)) << describe(shown) << ", not a 900x600 frame on the 1280x800 screen";

    // A later place and size still apply.
    calls->set(output, servicetest::outputDocumentInterface, "Left", std::int32_t{100});
    calls->set(output, servicetest::outputDocumentInterface, "Top", std::int32_t{50});
    calls->set(output, servicetest::outputDocumentInterface, "Width", std::int32_t{700});
    calls->set(output, servicetest::outputDocumentInterface, "Height", std::int32_t{500});
    const auto placed = waitForWindow(outputTitle, placedAt(100, 50, 700, 500));
    EXPECT_TRUE(placed && placedAt(100, 50, 700, 500)(*placed)) << describe(placed);
}

TEST_F(AHostUnderAWindowManager, LeavesAWindowThatAPersonMovedWhereTheyPutIt) {
    startHost();
    const std::string output = calls->prepare();
    placeAsTheCorrelationApplet(*calls, output);
    const auto placed = waitForWindow(outputTitle, placedAt(0, 225, 900, 400));
    ASSERT_TRUE(placed && placedAt(0, 225, 900, 400)(*placed)) << describe(placed);

    // The person drags it: the window manager moves its frame, to a corner that the request
    // names outright, so that the test waits for the frame to stand there rather than for any move.
    moveFrameAsAPerson(display.get(), placed->id, 300, 200);
    const auto moved = waitForWindow(outputTitle, placedAt(300, 200, 900, 400));
    ASSERT_TRUE(moved && placedAt(300, 200, 900, 400)(*moved)) << describe(moved);

    // The correlation applet shows its document again before each search; the data window's new
    // place shows that the host has dealt with that by then.
    calls->set(output, servicetest::outputDocumentInterface, "Visible", true);
    calls->set(std::string("/org/kestrum/Host1/data/1"), servicetest::dataDocumentInterface, "Left", std::int32_t{480});
    const auto data = waitForWindow(dataTitle, placedAt(480, 0, 500, 400));
    ASSERT_TRUE(data && placedAt(480, 0, 500, 400)(*data)) << describe(data);
    const auto stays = findWindow(display.get(), outputTitle);
    EXPECT_TRUE(stays && placedAt(300, 200, 900, 400)(*stays)) << describe(stays) << ", not where the person put it";
}

TEST_F(AHostUnderAWindowManager, KeepsTheWindowManagersFilesInTheTestsOwnHome) {
    const std::filesystem::path log = bus.folder() / "home" / ".cache" / "openbox" / "openbox.log";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(log); })) << log;
}

// No X server answers at this display: the host must still serve its callers, without windows
// they could see, rather than end at its start.
TEST(AHostStartedByTheAutomation, ServesTheBusWhenTheSessionsDisplayIsGone) {
    testbus::PrivateBus bus;
    const auto host = bus.startHost({}, ownHome(bus, {"DISPLAY=:987", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY="}));
    ASSERT_TRUE(bus.waitForHost());
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    servicetest::HostCalls calls(*connection);
    const std::string output = calls.prepare();
    calls.set(output, servicetest::outputDocumentInterface, "Visible", true);
    calls.invoke(servicetest::root, servicetest::applicationInterface, "ShutDown");
    EXPECT_EQ(host->waitForExit(), 0);
}

// A host without windows cannot show a person's files: the second start says so and fails.
TEST(AHostStartedByTheAutomation, WithoutADisplayRefusesASecondStartsFiles) {
    testbus::PrivateBus bus;
    const auto host = bus.startHost({}, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(bus.waitForHost());
    const testbus::Finished second = bus.runHost({"--window"}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.standardError.find("did not take the files"), std::string::npos) << second.standardError;
    EXPECT_NE(second.standardError.find("shows no windows"), std::string::npos) << second.standardError;
    auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    servicetest::HostCalls(*connection).invoke(servicetest::root, servicetest::applicationInterface, "ShutDown");
    EXPECT_EQ(host->waitForExit(), 0);
}

}  // namespace
