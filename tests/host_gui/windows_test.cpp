// The windows of one host, shown on the offscreen platform while a client on another thread drives
// the host's real service over a private bus. What the windows decide is tested once in
// tests/host_presentation; these check that the Qt windows draw it and hear every change: placement,
// titles, the table as drawn through a removal and a restore, the activation frame, coalesced
// refreshes, the File menu's dialogs, Save As and closing.
#include "host/bus_loop.h"
#include "host/engine/engine.h"
#include "host/gui/output_view.h"
#include "host/gui/host_windows.h"
#include "host/presentation/window_rules.h"
#include "host/service/service.h"
#include "host_calls.h"

#include <QDir>
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QImage>
#include <QListView>
#include <QScreen>
#include <QTableView>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using host::gui::SaveAnswer;
using servicetest::HostCalls;

// The table stacks blocks of this many rows, and the diagonal starts afresh at the top of each
// block. The drawn table has 21 rows, so it holds three blocks.
constexpr int blockRows = 7;
constexpr int tableItem = servicetest::tableItem;
// Both paths name objects below the first output document of the session. They hold only while a
// test's table sits in output 1, which is why the tests build that document before they use them.
constexpr char cells[] = "/org/kestrum/Host1/output/1/items/3/table/cells";
constexpr char tableItemPath[] = "/org/kestrum/Host1/output/1/items/3";

// The remainder turns a table row into a row within its block. Row 9 gives 9 % 7 = 2, so columns 2
// to 6 are in the diagonal and columns 0 and 1 are not. The diagonal itself counts as inside,
// because the comparison includes equality.
bool inUpperDiagonal(int row, int column) { return column >= row % blockRows; }

// Answers the windows' questions from the test and keeps what they asked.
class ScriptedDialogs final : public host::gui::Dialogs {
public:
    // Cancel is the default, so a question that a test did not prepare for leaves the window open
    // and the document in place.
    SaveAnswer answer = SaveAnswer::Cancel;
    // An empty string stands for a person who cancels the file dialog. A test that wants a file
    // written has to set this first.
    QString saveTo;
    QStringList openFiles;
    // One entry for each question or error, in the order they came. The tests compare whole
    // strings, so a change of wording here has to be made in their expectations too.
    std::vector<std::string> asked;

    SaveAnswer askToSave(QWidget*, const QString& documentName) override {
        asked.push_back("save " + documentName.toStdString() + "?");
        return answer;
    }
    QString chooseFileToSave(QWidget*, const QString& suggestedPath) override {
        // The suggestion is kept as it came, folder and file name together, so a test can check
        // both where the dialog starts and what name it offers.
        asked.push_back("save as, suggesting " + suggestedPath.toStdString());
        return saveTo;
    }
    QStringList chooseFilesToOpen(QWidget*, host::gui::FileKind kind, const QString& startFolder) override {
        asked.push_back(std::string(kind == host::gui::FileKind::Output ? "open output" : "open data") +
                        ", starting in " + startFolder.toStdString());
        return openFiles;
    }
    void showError(QWidget*, const QString& message) override { asked.push_back("error " + message.toStdString()); }
    // Leaves no entry in the list, so a test cannot tell from it whether the box was opened.
    void showAbout(QWidget*, const QString&, const QString&) override {}
};

// Puts the host's side and the client's side of the bus into one process. The engine, the service
// and the windows live on the test's thread, and the client's calls are made on a second thread
// through fromClient. Tests may therefore read the engine and the windows directly once fromClient
// has returned, but must not do so inside the calls they hand to it.
class AWindowedHost : public ::testing::Test {
protected:
    // The name is requested and the loop started before a test body runs, so the first client call
    // already finds the host under its name.
    void SetUp() override {
        service.requestBusName();
        loop.start();
    }

    // Runs the calls on a thread of their own, as another process makes them, while this thread
    // serves them; then shows what they changed.
    template <typename Calls>
    auto fromClient(Calls calls) {
        // The lambda takes the calls and the client by reference. That holds because this function
        // does not return before the future is done. The launch policy forces a real thread: a
        // deferred call would run inside get() on this thread, which could not serve it at the
        // same time.
        auto done = std::async(std::launch::async, [&] { return calls(client); });
        // A nested event loop keeps this thread serving the bus and the windows' timers while the
        // client blocks on its replies. Waiting on the future here instead would leave both sides
        // waiting for each other.
        QEventLoop waiting;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // A wait of zero only asks whether the calls are finished and does not hold up the
            // loop. The timer fires only from within the running loop, so the quit cannot come too
            // early and be lost, even when the calls end before the loop starts.
            if (done.wait_for(0s) == std::future_status::ready) waiting.quit();
        });
        poll.start(1);
        waiting.exec();
        // Applies what is still waiting for the windows' refresh timer, so a test sees the result
        // at once. Calls that a test makes directly on this thread do not get this flush and may
        // need one of their own.
        windows.flushChanges();
        // Gives the calls' result, or throws again here what they threw on their thread, so that a
        // failed bus call fails the test.
        return done.get();
    }

    // The applets' preparation and activation of the table: gives the output document.
    host::engine::OutputDocument& prepareAndActivate() {
        // Marked makes the document the designated one, and Selected is what the outline later
        // shows. The document is left unsaved, so a test that closes it meets the question about
        // saving.
        fromClient([](HostCalls& host) {
            const std::string output = host.prepare();
            host.set(output, servicetest::outputDocumentInterface, "Marked", true);
            const std::string cellsPath = host.activateTable(output);
            host.set(std::string(tableItemPath), servicetest::itemInterface, "Selected", true);
            return cellsPath;
        });
        // The caller gets a reference to the engine's own document, which it may use until that
        // document is closed.
        return *engine.outputDocuments().front();
    }

    // Works on output 1 whatever other documents exist, so that one must have been made first.
    // WindowState 2 is the normal state, and Visible comes last, when the whole frame has been
    // set.
    void placeOutput(int left, int top, int width, int height) {
        fromClient([&](HostCalls& host) {
            const std::string output = "/org/kestrum/Host1/output/1";
            host.set(output, servicetest::outputDocumentInterface, "WindowState", std::int32_t{2});
            host.set(output, servicetest::outputDocumentInterface, "Left", std::int32_t{left});
            host.set(output, servicetest::outputDocumentInterface, "Width", std::int32_t{width});
            host.set(output, servicetest::outputDocumentInterface, "Top", std::int32_t{top});
            host.set(output, servicetest::outputDocumentInterface, "Height", std::int32_t{height});
            // Visible is set even when it is already true. In that case it is the new numbers that
            // move the window, not this line.
            host.set(output, servicetest::outputDocumentInterface, "Visible", true);
            return 0;
        });
    }

    // Makes one bus call for each cell, as a script would. Passing false brings the same cells
    // back. For the table of 21 rows and 7 columns that is 84 calls, since each block gives 7 + 6
    // + 5 + 4 + 3 + 2 + 1 = 28 cells and there are three blocks.
    void hideUpperDiagonal(bool hidden) {
        fromClient([&](HostCalls& host) {
            // The size is read over the bus and not from the engine, because this code runs on the
            // client's thread while the engine belongs to the other one.
            const int rows = host.get<std::int32_t>(cells, servicetest::cellsInterface, "RowCount");
            const int columns = host.get<std::int32_t>(cells, servicetest::cellsInterface, "ColumnCount");
            for (int row = 0; row < rows; ++row)
                for (int column = 0; column < columns; ++column)
                    if (inUpperDiagonal(row, column))
                        host.invoke(cells, servicetest::cellsInterface, "SetCellHidden", row, column, hidden);
            return 0;
        });
    }

    // The document must already have its window, which the flush at the end of fromClient sees to.
    // The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be
    // used in a function that gives a reference.
    host::gui::OutputWindow& outputWindow(const host::engine::OutputDocument& document) {
        host::gui::OutputWindow* window = windows.windowOf(document);
        EXPECT_NE(window, nullptr);
        return *window;
    }

    // The order of these members matters. Each is built from ones above it, and C++ destroys them
    // in reverse: the client goes first, then the windows, then the service and the engine they
    // refer to, and the private bus last, when both connections to it are gone.
    testbus::PrivateBus bus;
    std::unique_ptr<sdbus::IConnection> hostConnection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    host::engine::Engine engine;
    host::BusEventLoop loop{*hostConnection};
    host::service::AutomationService service{*hostConnection, engine, loop};
    ScriptedDialogs dialogs;
    host::gui::HostWindows windows{service, engine, dialogs};
    // The client has a connection of its own, so its calls travel over the bus and do not shortcut
    // into the service through the host's connection.
    std::unique_ptr<sdbus::IConnection> clientConnection = sdbus::createSessionBusConnectionWithAddress(bus.address());
    HostCalls client{*clientConnection};
};

// What a cell of the drawn table shows: nothing (only its background), or some text.
bool drawsBlank(const QImage& image, const QRect& cell) {
    // Two pixels are cut from each side so that lines drawn along the cell's edges do not count as
    // text. A cell 60 wide and 20 high at the origin is searched from x 2 to 57 and from y 2 to
    // 17.
    const QRect inside = cell.adjusted(2, 2, -2, -2);
    // The first inner pixel serves as the background, so the test does not depend on a theme's
    // colours. Text must therefore leave that corner free, or the comparison runs against the
    // text's own colour. Either way a cell with both colours counts as drawn.
    const QRgb background = image.pixel(inside.topLeft());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixel(x, y) != background) return false;
    return true;
}

// Takes the picture of the viewport and not of the whole window, so its pixels have the same
// origin as the rectangles from cellRect and activationFrameRect. Only what is scrolled into view
// is in the picture.
QImage drawn(host::gui::OutputWindow& window) { return window.view().viewport()->grab().toImage(); }

// Placement and titles.

struct StateCase {
    const char* name;
    // The code as the automation sets it. By the table of cases below, 1 is minimized, 2 normal
    // and 3 maximized, while 0 keeps the window off the screen even when Visible is true.
    std::int32_t state;
    bool visible;
    // What Qt must report afterwards. These are expectations and not settings, unlike the two
    // fields above.
    bool shown, minimized, maximized;
};

// Joins the windowed host with gtest's parameter interface, so that the cases run as TEST_P on the
// same fixture. A fresh bus, engine and set of windows is built for each case.
class AWindowState : public AWindowedHost, public ::testing::WithParamInterface<StateCase> {};

TEST_P(AWindowState, GivesTheWindowThatState) {
    const StateCase& row = GetParam();
    fromClient([](HostCalls& host) { return host.prepare(); });
    // The window is first shown in its normal state, so each case tests a change to a window on
    // the screen. The case with state 0, for example, has to take a shown window away.
    placeOutput(10, 20, 600, 400);
    fromClient([&](HostCalls& host) {
        const std::string output = "/org/kestrum/Host1/output/1";
        host.set(output, servicetest::outputDocumentInterface, "WindowState", row.state);
        host.set(output, servicetest::outputDocumentInterface, "Visible", row.visible);
        return 0;
    });
    host::gui::OutputWindow& window = outputWindow(*engine.outputDocuments().front());
    // Qt counts a minimized window as visible, which is why the Minimized case expects both shown
    // and minimized.
    EXPECT_EQ(window.isVisible(), row.shown);
    EXPECT_EQ(window.isMinimized(), row.minimized);
    EXPECT_EQ(window.isMaximized(), row.maximized);
}

// The last argument makes the case's name the end of the test's name, so a failure reads as
// GivesTheWindowThatState/Minimized and not as a bare number. Such names must be unique and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, AWindowState,
                         ::testing::Values(StateCase{"NeverPlaced", 0, true, false, false, false},
                                           StateCase{"Minimized", 1, true, true, true, false},
                                           StateCase{"Normal", 2, true, true, false, false},
                                           StateCase{"Maximized", 3, true, true, false, true},
                                           StateCase{"NormalButNotVisible", 2, false, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AWindowedHost, PlacesTheOuterFrameWhereTheAutomationSetsIt) {
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    fromClient([&](HostCalls& host) {
        const std::string data = host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface,
                                                              "OpenDataFile", sample);
        host.set(data, servicetest::dataDocumentInterface, "WindowState", std::int32_t{2});
        host.set(data, servicetest::dataDocumentInterface, "Left", std::int32_t{473});
        host.set(data, servicetest::dataDocumentInterface, "Width", std::int32_t{500});
        host.set(data, servicetest::dataDocumentInterface, "Top", std::int32_t{0});
        host.set(data, servicetest::dataDocumentInterface, "Height", std::int32_t{400});
        host.set(data, servicetest::dataDocumentInterface, "Visible", true);
        // The output document has to exist before placeOutput, which addresses it by its path.
        host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
        return 0;
    });
    placeOutput(0, 225, 900, 400);

    host::gui::DataWindow* data = windows.windowOf(*engine.dataDocuments().front());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->isVisible());
    // The frame includes the title bar and borders, unlike geometry(). Setting the automation's
    // numbers on the inner area would make a decorated window larger than asked and push its title
    // bar above the top of the screen at Top 0.
    EXPECT_EQ(data->frameGeometry(), QRect(473, 0, 500, 400));
    EXPECT_EQ(data->windowTitle().toStdString(), "Employee data.sav - Kestrum Data");
    host::gui::OutputWindow& output = outputWindow(*engine.outputDocuments().front());
    EXPECT_EQ(output.frameGeometry(), QRect(0, 225, 900, 400));
    // The one output document is the designated one without being marked. It has no asterisk,
    // because an empty new document has nothing to save.
    EXPECT_EQ(output.windowTitle().toStdString(), "Output1 (Designated) - Kestrum Output");
}

// The last-index applet sets only WindowState and Visible (and Marked) of the document it opens.
struct NeverPlacedCase {
    const char* name;
    bool data;  // a data document, else an output document
};

// Found by gtest through the type's namespace. Without it gtest would print the bytes of the
// struct, which hold a pointer and so differ from run to run.
void PrintTo(const NeverPlacedCase& row, std::ostream* out) { *out << row.name; }

// Runs the same tests on a data window and an output window. The helpers below hide which of the
// two it is; they read the front document of its list, so openDocument has to be called first.
class AWindowNeverPlaced : public AWindowedHost, public ::testing::WithParamInterface<NeverPlacedCase> {
protected:
    // Gives the object path that the host answered with, for use in later calls. Only opening a
    // data file takes an argument, hence the two forms of the call.
    std::string openDocument() {
        const char* method = GetParam().data ? "OpenDataFile" : "NewOutputDocument";
        const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
        return fromClient([&](HostCalls& host) {
            return GetParam().data ? std::string(host.call<sdbus::ObjectPath>(
                                         servicetest::root, servicetest::applicationInterface, method, sample))
                                   : std::string(host.call<sdbus::ObjectPath>(
                                         servicetest::root, servicetest::applicationInterface, method));
        });
    }
    const char* interface() const {
        return GetParam().data ? servicetest::dataDocumentInterface : servicetest::outputDocumentInterface;
    }
    QWidget& window() {
        // The two branches have different window types. The cast gives the first one the common
        // base, and the second then converts to it without a cast.
        QWidget* window = GetParam().data ? static_cast<QWidget*>(windows.windowOf(*engine.dataDocuments().front()))
                                          : windows.windowOf(*engine.outputDocuments().front());
        EXPECT_NE(window, nullptr);
        return *window;
    }
    // The frame that the windows' rules decide for the document's settings on the window's screen.
    host::presentation::WantedFrame decided(const QWidget& shown) const {
        // Takes the available area, which leaves out panels and docks, because the windows are
        // expected to stay clear of those too.
        const QSize screen = shown.screen()->availableGeometry().size();
        const host::engine::WindowPlacement& placement =
            GetParam().data ? engine.dataDocuments().front()->window : engine.outputDocuments().front()->window;
        // The expected frame comes from the same rules that the windows use, so this test checks
        // that Qt carries out the decision and does not repeat the default sizes.
        return host::presentation::wantedFrame(
            placement, GetParam().data ? host::presentation::WindowKind::Data : host::presentation::WindowKind::Output,
            {screen.width(), screen.height()});
    }
};

TEST_P(AWindowNeverPlaced, OpensAtItsDefaultSizeOnTheScreenAndTakesALaterPlacement) {
    const std::string document = openDocument();
    // Neither a corner nor a size is set here. WindowState and Visible alone must be enough to
    // show the window.
    fromClient([&](HostCalls& host) {
        host.set(document, interface(), "WindowState", std::int32_t{2});
        host.set(document, interface(), "Visible", true);
        return 0;
    });
    QWidget& shown = window();
    ASSERT_TRUE(shown.isVisible());
    const host::presentation::WantedFrame frame = decided(shown);
    // With no corner decided, only the size can be compared exactly. The place is checked more
    // loosely, as being somewhere on the screen.
    ASSERT_FALSE(frame.corner) << "never placed";
    EXPECT_EQ(shown.frameGeometry().size(), QSize(frame.size.width, frame.size.height));
    EXPECT_TRUE(shown.screen()->availableGeometry().contains(shown.frameGeometry())) << "on the screen";

    fromClient([&](HostCalls& host) {
        host.set(document, interface(), "Left", std::int32_t{30});
        host.set(document, interface(), "Top", std::int32_t{40});
        host.set(document, interface(), "Width", std::int32_t{500});
        host.set(document, interface(), "Height", std::int32_t{300});
        return 0;
    });
    // The settings arrive in four separate calls to a window that is already shown. Together they
    // must give exactly the frame asked for, whatever default size it had before.
    EXPECT_EQ(shown.frameGeometry(), QRect(30, 40, 500, 300));
}

// A size that no screen has would make the window's buffer take gigabytes.
TEST_P(AWindowNeverPlaced, TakesNoSizeLargerThanItsScreen) {
    const std::string document = openDocument();
    // The window exists as soon as the document is open, though still hidden, so the reference can
    // be taken before the loop and used in both passes.
    QWidget& shown = window();
    // The first side is merely larger than a usual screen. The second is the largest number the
    // property can carry, 2147483647, where adding even one pixel for a border would overflow an
    // int.
    for (const std::int32_t side : {std::int32_t{16000}, std::numeric_limits<std::int32_t>::max()}) {
        fromClient([&](HostCalls& host) {
            host.set(document, interface(), "WindowState", std::int32_t{2});
            host.set(document, interface(), "Left", std::int32_t{0});
            host.set(document, interface(), "Top", std::int32_t{0});
            host.set(document, interface(), "Width", side);
            host.set(document, interface(), "Height", side);
            host.set(document, interface(), "Visible", true);
            return 0;
        });
        ASSERT_TRUE(shown.isVisible()) << side;
        // Both sides are cut down to the available screen, and it is the outer frame that fills
        // it. The inner area plus its borders must not reach past the edge, which the next check
        // looks at.
        EXPECT_EQ(shown.frameGeometry().size(), shown.screen()->availableGeometry().size()) << side;
        EXPECT_TRUE(shown.screen()->availableGeometry().contains(shown.geometry())) << side << ": the inside too";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, AWindowNeverPlaced,
                         ::testing::Values(NeverPlacedCase{"Output", false}, NeverPlacedCase{"Data", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AWindowedHost, LeavesAWindowThatAPersonMovedWhereItStandsWhenOnlyShownAgain) {
    fromClient([](HostCalls& host) { return host.prepare(); });
    placeOutput(10, 20, 600, 400);
    host::gui::OutputWindow& window = outputWindow(*engine.outputDocuments().front());
    // Moves the widget directly, as a person's drag would, so the document's own settings still
    // say 10 and 20. For a window, move() places the outer frame, which makes the comparison with
    // frameGeometry() exact.
    window.move(200, 150);
    // As the correlation applet does before each search for its table.
    fromClient([](HostCalls& host) {
        host.set(std::string("/org/kestrum/Host1/output/1"), servicetest::outputDocumentInterface, "Visible", true);
        return 0;
    });
    // Setting Visible on a window that is already shown must not put the old corner 10, 20 back.
    // The person's place wins until the automation asks for a different one.
    EXPECT_EQ(window.frameGeometry(), QRect(200, 150, 600, 400));

    placeOutput(30, 40, 600, 400);
    EXPECT_EQ(window.frameGeometry(), QRect(30, 40, 600, 400)) << "a new place still applies";
}

TEST_F(AWindowedHost, HidesAShownWindowForVisibleAloneAndShowsItAgainAtItsPlace) {
    fromClient([](HostCalls& host) { return host.prepare(); });
    placeOutput(10, 20, 600, 400);
    host::gui::OutputWindow& window = outputWindow(*engine.outputDocuments().front());
    ASSERT_TRUE(window.isVisible());
    // Sets nothing but Visible, so the window state and the frame have to survive from
    // placeOutput.
    const auto setVisible = [&](bool visible) {
        fromClient([&](HostCalls& host) {
            host.set(std::string("/org/kestrum/Host1/output/1"), servicetest::outputDocumentInterface, "Visible",
                     visible);
            return 0;
        });
    };
    setVisible(false);
    EXPECT_FALSE(window.isVisible());
    setVisible(true);
    EXPECT_TRUE(window.isVisible());
    // A window that is hidden and shown can be placed anew by the window system. The check makes
    // sure that it comes back where the automation had put it.
    EXPECT_EQ(window.frameGeometry(), QRect(10, 20, 600, 400));
}

TEST_F(AWindowedHost, TitlesMarkUnsavedOutputAndTheDesignatedDocument) {
    fromClient([](HostCalls& host) {
        // The preparation writes output into the first document, which earns it the asterisk. The
        // second one stays empty and takes the designation simply by being newer.
        host.prepare();
        host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
        return 0;
    });
    const auto& documents = engine.outputDocuments();
    EXPECT_EQ(outputWindow(*documents[0]).windowTitle().toStdString(), "Output1* - Kestrum Output");
    EXPECT_EQ(outputWindow(*documents[1]).windowTitle().toStdString(), "Output2 (Designated) - Kestrum Output");

    fromClient([](HostCalls& host) {
        host.set(std::string("/org/kestrum/Host1/output/1"), servicetest::outputDocumentInterface, "Marked", true);
        return 0;
    });
    // Marking one document takes the designation from the other, so both titles have to change
    // although only one property of one document was set. The asterisk stands directly after the
    // name, before the designation.
    EXPECT_EQ(outputWindow(*documents[0]).windowTitle().toStdString(), "Output1* (Designated) - Kestrum Output");
    EXPECT_EQ(outputWindow(*documents[1]).windowTitle().toStdString(), "Output2 - Kestrum Output");
}

TEST_F(AWindowedHost, RetitlesTheFirstDocumentWhenASecondOneIsDesignated) {
    const auto newOutputDocument = [](HostCalls& host) {
        return host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
    };
    // Each in a pass of its own: the first window has nothing else to refresh when the second comes.
    fromClient(newOutputDocument);
    // Refers to the engine's own list and not to a copy, so the second document appears in it
    // after the next call.
    const auto& documents = engine.outputDocuments();
    EXPECT_EQ(outputWindow(*documents[0]).windowTitle().toStdString(), "Output1 (Designated) - Kestrum Output");
    fromClient(newOutputDocument);
    // Nothing about the first document itself was touched. Its window must still hear that the
    // designation has moved on, or two titles would claim it.
    EXPECT_EQ(outputWindow(*documents[0]).windowTitle().toStdString(), "Output1 - Kestrum Output");
    EXPECT_EQ(outputWindow(*documents[1]).windowTitle().toStdString(), "Output2 (Designated) - Kestrum Output");
}

TEST_F(AWindowedHost, ShowsTheHostsIconOnEveryWindow) {
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    fromClient([&](HostCalls& host) {
        host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "OpenDataFile", sample);
        return host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
    });
    const QImage icon = QIcon(QStringLiteral(":/icons/kestrum-host.svg")).pixmap(32, 32).toImage();
    // Without this check a missing icon would pass unnoticed, because two empty pictures compare
    // as equal.
    ASSERT_FALSE(icon.isNull()) << "the icon's resource or Qt's SVG plugin is missing";
    const QMainWindow* shown[] = {windows.windowOf(*engine.dataDocuments().front()),
                                  windows.windowOf(*engine.outputDocuments().front())};
    for (const QMainWindow* window : shown)
        EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage(), icon) << window->windowTitle().toStdString();
}

// The entries of a window's menus as "Menu > Entry", separators left out.
std::vector<std::string> menuEntriesOf(const QMainWindow& window) {
    std::vector<std::string> entries;
    // Each entry of the menu bar must open a menu, since the inner loop goes straight to its
    // actions. The ampersands are kept in the texts, so the expectations cover the access keys and
    // the order as well as the words.
    for (const QAction* menu : window.menuBar()->actions())
        for (const QAction* entry : menu->menu()->actions())
            if (!entry->isSeparator())
                entries.push_back(menu->text().toStdString() + " > " + entry->text().toStdString());
    return entries;
}

TEST_F(AWindowedHost, GivesOutputWindowsSaveAsAndDataWindowsTheOtherEntries) {
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    fromClient([&](HostCalls& host) {
        host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "OpenDataFile", sample);
        return host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
    });
    EXPECT_EQ(menuEntriesOf(outputWindow(*engine.outputDocuments().front())),
              (std::vector<std::string>{"&File > &Open...", "&File > Open &Data File...", "&File > Save &As...",
                                        "&File > &Close", "&Help > &About Kestrum"}));
    EXPECT_EQ(menuEntriesOf(*windows.windowOf(*engine.dataDocuments().front())),
              (std::vector<std::string>{"&File > &Open...", "&File > Open &Data File...", "&File > &Close",
                                        "&Help > &About Kestrum"}));
}

// The table as drawn.

TEST_F(AWindowedHost, DrawsTheHiddenCellsBlankAndTheOthersWithTheirTexts) {
    host::engine::OutputDocument& document = prepareAndActivate();
    placeOutput(0, 0, 1000, 900);
    host::gui::OutputWindow& window = outputWindow(document);
    const host::engine::PivotTable& table = *document.item(tableItem).pivotTable();
    ASSERT_EQ(table.rowCount(), 21);
    ASSERT_EQ(table.columnCount(), 7);
    // The picture holds only the visible part of the view, so a cell scrolled out of it could not
    // be judged. Row 20 and column 6 are the last of 21 and 7, counted from zero.
    ASSERT_TRUE(window.view().viewport()->rect().contains(window.view().cellRect(tableItem, 20, 6)))
        << "the whole table must be on screen";

    // Compares every cell of the picture with what the table should show and gives the number of
    // cells expected to be hidden. The drawing is checked inside the loops; the number only proves
    // that the expectation covered as many cells as intended.
    const auto expectCells = [&](bool upperHidden, const char* when) {
        const QImage image = drawn(window);
        int blank = 0;
        for (int row = 0; row < table.rowCount(); ++row)
            for (int column = 0; column < table.columnCount(); ++column) {
                const bool hidden = upperHidden && inUpperDiagonal(row, column);
                const bool hasText = !table.cellText(row, column).empty();
                const bool isBlank = drawsBlank(image, window.view().cellRect(tableItem, row, column));
                // A cell may also be blank because it has no text, so it counts as correct when it
                // is either hidden or empty. A hidden cell that still shows its text fails, and so
                // does a visible text that is missing.
                EXPECT_EQ(isBlank, hidden || !hasText) << when << ": row " << row << ", column " << column;
                blank += hidden ? 1 : 0;
            }
        return blank;
    };
    EXPECT_EQ(expectCells(false, "before the removal"), 0);
    hideUpperDiagonal(true);
    // Each block hides 7 + 6 + 5 + 4 + 3 + 2 + 1 = 28 cells, and the three blocks together 84.
    EXPECT_EQ(expectCells(true, "after the removal"), 84);
    hideUpperDiagonal(false);
    EXPECT_EQ(expectCells(false, "after the restore"), 0);
}

TEST_F(AWindowedHost, FramesTheActivatedTableUntilDeactivate) {
    host::engine::OutputDocument& document = prepareAndActivate();
    placeOutput(0, 0, 1000, 900);
    host::gui::OutputWindow& window = outputWindow(document);
    // Taken once, while the table is active, so that the same pixels are looked at before and
    // after Deactivate.
    const QRect frame = window.view().activationFrameRect(tableItem);
    const QRgb highlight = window.view().palette().color(QPalette::Highlight).rgb();
    // Looks at the middle of each of the four sides. One point in another colour is enough to say
    // that there is no frame, so a frame with a side missing does not pass.
    const auto framed = [&] {
        const QImage image = drawn(window);
        for (const QPoint point : {QPoint(frame.center().x(), frame.top()), QPoint(frame.left(), frame.center().y()),
                                   QPoint(frame.center().x(), frame.bottom()), QPoint(frame.right(), frame.center().y())})
            if (image.pixel(point) != highlight) return false;
        return true;
    };
    EXPECT_TRUE(framed());
    fromClient([](HostCalls& host) {
        host.invoke(std::string(tableItemPath), servicetest::itemInterface, "Deactivate");
        return 0;
    });
    EXPECT_FALSE(framed());
}

TEST_F(AWindowedHost, ShowsTheAutomationsSelectionInTheOutline) {
    host::engine::OutputDocument& document = prepareAndActivate();
    const QModelIndexList selected = outputWindow(document).outline().selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // The outline has one row for each item in the document's order, so a row number and an item's
    // index can be compared directly.
    EXPECT_EQ(selected.front().row(), tableItem);
    EXPECT_EQ(selected.front().data().toString().toStdString(), "Correlations");
}

TEST_F(AWindowedHost, GathersThePassOfManyCallsIntoAFewRefreshes) {
    prepareAndActivate();
    // The count runs on over the life of the windows, so the test takes the difference and leaves
    // out the refreshes of the preparation.
    const int before = windows.refreshCount();
    // Without the flush that fromClient ends with, every refresh in the pass came from the timer.
    hideUpperDiagonal(true);
    const int refreshes = windows.refreshCount() - before;
    EXPECT_GE(refreshes, 1);
    // 84 / 4 is 21, so at most 20 refreshes are allowed. The bound is loose on purpose of speed: a
    // slow machine lets the timer fire more often during the same pass, and the lower bound of one
    // still shows that the change was noticed.
    EXPECT_LT(refreshes, 84 / 4) << "a pass of 84 calls must not refresh once a call";
}

TEST_F(AWindowedHost, KeepsALeadingByteOrderMarkOfATextAsItStands) {
    fromClient([](HostCalls& host) {
        return host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
    });
    host::engine::OutputDocument& document = *engine.outputDocuments().front();
    // The three bytes are the byte order mark in UTF-8. The second text is split into two literals
    // because a hex escape takes in as many hex digits as follow, and the f of "first" is one. The
    // R of "Remarks" is not, so the label needs no split.
    document.append(std::make_unique<host::engine::OutputItem>(host::engine::ItemType::Text, "\xEF\xBB\xBFRemarks",
                                                               "\xEF\xBB\xBF" "first line"));
    // The item was added to the engine directly and not by a bus call, so the windows have to be
    // told and then flushed by hand.
    windows.outputChanged(document, host::core::OutputChange::ItemsAdded);
    windows.flushChanges();
    const QString label = outputWindow(document).outline().model()->index(0, 0).data().toString();
    // The mark must arrive as the single character U+FEFF. A conversion that swallows it would
    // give plain "Remarks" and fail here.
    EXPECT_EQ(label, QString(QChar(0xFEFF)) + QStringLiteral("Remarks"));
}

// The data window.

TEST_F(AWindowedHost, ShowsTheCasesWithTheVariablesAsColumnsAndMissingCellsBlank) {
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    fromClient([&](HostCalls& host) {
        return host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "OpenDataFile",
                                            sample);
    });
    const host::engine::DataSet& data = engine.dataDocuments().front()->data();
    // Reads the grid's model and not its pixels, so the cases that are scrolled out of view are
    // checked as well.
    const QAbstractItemModel& model = *windows.windowOf(*engine.dataDocuments().front())->grid().model();
    ASSERT_EQ(model.rowCount(), static_cast<int>(data.caseCount));
    ASSERT_EQ(model.columnCount(), static_cast<int>(data.variables.size()));
    int missing = 0;
    for (int column = 0; column < model.columnCount(); ++column) {
        const host::engine::Variable& variable = data.variables[static_cast<std::size_t>(column)];
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString().toStdString(), variable.name);
        for (int row = 0; row < model.rowCount(); ++row) {
            const std::string shown = model.index(row, column).data().toString().toStdString();
            // A missing value has to appear as an empty cell. Any placeholder or number that
            // stands in the data for it must not reach the person.
            if (variable.isMissing(static_cast<std::size_t>(row))) {
                EXPECT_EQ(shown, "") << variable.name << ", case " << row;
                ++missing;
            } else {
                EXPECT_EQ(shown, variable.text(static_cast<std::size_t>(row))) << variable.name << ", case " << row;
            }
        }
    }
    EXPECT_GT(missing, 0) << "the sample must have missing values for this test to mean anything";
}

// Saving and closing.

TEST_F(AWindowedHost, SavesAsAKnoThatOpensWithTheSameItemsAndHiddenCells) {
    host::engine::OutputDocument& document = prepareAndActivate();
    hideUpperDiagonal(true);
    const std::filesystem::path file = bus.folder() / "saved from the window.kno";
    dialogs.saveTo = QString::fromStdString(file.string());
    host::gui::OutputWindow& window = outputWindow(document);
    EXPECT_EQ(window.windowTitle().toStdString(), "Output1* (Designated) - Kestrum Output");

    ASSERT_TRUE(windows.saveAs(window));
    // The document has no folder yet and no dialog has been used, so the suggestion falls back on
    // the home folder and the document's name.
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"save as, suggesting " + QDir::homePath().toStdString() +
                                                       "/Output1.kno"}));
    // After the save the title takes the file's name with its extension, and the asterisk is gone.
    EXPECT_EQ(window.windowTitle().toStdString(), "saved from the window.kno (Designated) - Kestrum Output");

    fromClient([&](HostCalls& host) {
        return host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "OpenOutputFile",
                                            file.string());
    });
    // Opening the file through the automation adds a second document, which stands last in the
    // list. The window's own Open does otherwise and brings up the document that is already there.
    const host::engine::OutputDocument& reopened = *engine.outputDocuments().back();
    EXPECT_EQ(outputWindow(reopened).windowTitle().toStdString(), "saved from the window.kno - Kestrum Output");
    ASSERT_EQ(reopened.count(), document.count());
    for (int index = 0; index < document.count(); ++index) {
        EXPECT_EQ(reopened.item(index).typeCode(), document.item(index).typeCode()) << "item " << index;
        EXPECT_EQ(reopened.item(index).label(), document.item(index).label()) << "item " << index;
        EXPECT_EQ(reopened.item(index).text(), document.item(index).text()) << "item " << index;
    }
    const host::engine::PivotTable& table = *reopened.item(tableItem).pivotTable();
    // Compares the hidden cells with the rule and not with the first document, so an error that
    // both tables shared would still show. Cells outside the diagonal must come back visible.
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < table.columnCount(); ++column)
            EXPECT_EQ(table.isCellHidden(row, column), inUpperDiagonal(row, column)) << row << ", " << column;
}

TEST_F(AWindowedHost, MarksASavedDocumentUnsavedAgainWhenACellIsHidden) {
    host::engine::OutputDocument& document = prepareAndActivate();
    dialogs.saveTo = QString::fromStdString((bus.folder() / "saved.kno").string());
    host::gui::OutputWindow& window = outputWindow(document);
    ASSERT_TRUE(windows.saveAs(window));
    EXPECT_EQ(window.windowTitle().toStdString(), "saved.kno (Designated) - Kestrum Output");

    fromClient([](HostCalls& host) {
        // Row 0, column 1 is a single cell of the activated table. Hiding it is enough to make the
        // document differ from its file.
        host.invoke(cells, servicetest::cellsInterface, "SetCellHidden", 0, 1, true);
        return 0;
    });
    EXPECT_EQ(window.windowTitle().toStdString(), "saved.kno* (Designated) - Kestrum Output");
    // Drops the entry that Save As left, so the list below holds only what closing asked.
    dialogs.asked.clear();
    dialogs.answer = SaveAnswer::Cancel;
    window.show();
    // close() gives false when the window refuses the close event, which is how a Cancel reaches
    // the caller.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"save saved.kno?"}));
}

TEST_F(AWindowedHost, SaysThatItCannotSaveWhenASaveFails) {
    host::engine::OutputDocument& document = prepareAndActivate();
    // The folder does not exist, so the write fails after the person has already chosen a file.
    dialogs.saveTo = QString::fromStdString((bus.folder() / "no such folder" / "table.kno").string());
    EXPECT_FALSE(windows.saveAs(outputWindow(document)));
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_TRUE(dialogs.asked[1].starts_with("error The host cannot save the file \"")) << dialogs.asked[1];
    // A failed save must leave the document marked as unsaved, or closing it later would lose the
    // output without a question.
    EXPECT_TRUE(document.unsaved);
}

TEST_F(AWindowedHost, StartsItsDialogsInTheDocumentsFolderElseTheLastOneUsed) {
    host::engine::OutputDocument& saved = prepareAndActivate();
    const std::string folder = bus.folder().string();
    dialogs.saveTo = QString::fromStdString(folder + "/first.kno");
    ASSERT_TRUE(windows.saveAs(outputWindow(saved)));
    // No files are set for this dialog, so nothing is opened. The call serves to record the folder
    // it starts in, here the one the document was just saved to.
    windows.open(outputWindow(saved), host::gui::FileKind::Data);
    fromClient([](HostCalls& host) {
        return host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
    });
    host::gui::OutputWindow& fresh = outputWindow(*engine.outputDocuments().back());
    // From here on the file dialog is cancelled. The new document therefore stays without a
    // folder, and both of the following dialogs have to fall back on the last one used.
    dialogs.saveTo.clear();
    windows.saveAs(fresh);
    windows.open(fresh, host::gui::FileKind::Output);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"save as, suggesting " + QDir::homePath().toStdString() +
                                                           "/Output1.kno",
                                                       "open data, starting in " + folder,
                                                       "save as, suggesting " + folder + "/Output2.kno",
                                                       "open output, starting in " + folder}));
}

TEST_F(AWindowedHost, ShowsTheWindowOfAKnoThatIsAlreadyOpenInsteadOfASecondOne) {
    host::engine::OutputDocument& document = prepareAndActivate();
    const std::filesystem::path file = bus.folder() / "open twice.kno";
    dialogs.saveTo = QString::fromStdString(file.string());
    host::gui::OutputWindow& window = outputWindow(document);
    ASSERT_TRUE(windows.saveAs(window));
    // Hidden by the automation, as the applets leave a document they no longer show.
    fromClient([](HostCalls& host) {
        host.set(std::string("/org/kestrum/Host1/output/1"), servicetest::outputDocumentInterface, "Visible", false);
        return 0;
    });
    ASSERT_FALSE(window.isVisible());

    // The same file spelled with an extra "." in its path. Comparing the paths as plain strings
    // would miss the match and open a second document.
    dialogs.openFiles = {QString::fromStdString((bus.folder() / "." / "open twice.kno").string())};
    windows.open(window, host::gui::FileKind::Output);
    EXPECT_EQ(engine.outputDocuments().size(), 1u);
    EXPECT_TRUE(window.isVisible());
    // Showing the window from the desktop must also change the document's own setting, or the
    // automation would still read it as hidden.
    EXPECT_TRUE(document.window.visible) << "the automation reads what the person sees";
}

// The desktop's own question box, answered from the keyboard.
TEST_F(AWindowedHost, AsksBeforeClosingWithAnAccessKeyForEachAnswer) {
    const std::unique_ptr<host::gui::Dialogs> desktop = host::gui::desktopDialogs();
    std::vector<std::string> buttons;
    // Counts the timer's ticks from the moment the box is visible. At 10 milliseconds a tick, 200
    // of them give the key about two seconds to work.
    int tries = 0;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        // askToSave blocks in an event loop of its own, so the answer has to come from this timer,
        // which that loop keeps serving. Until the box is up there is no modal widget, and the
        // tick does nothing.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        if (++tries > 200) {
            box->reject();  // the key did nothing: end the question rather than wait for ever
        } else if (!box->isActiveWindow()) {
            box->activateWindow();  // an access key works in the active window only
        } else if (buttons.empty()) {
            // The filled list also marks that the key has been sent, so later ticks do not press
            // it again. They only count on towards the limit.
            for (const QAbstractButton* button : box->buttons()) buttons.push_back(button->text().toStdString());
            QTest::keyClick(box, Qt::Key_D, Qt::AltModifier);
        }
    });
    person.start(10);
    EXPECT_EQ(desktop->askToSave(nullptr, QStringLiteral("Output1")), SaveAnswer::Discard);
    // The order of the buttons differs between desktop styles, so they are sorted before the
    // comparison. The ampersand sorts before letters, which puts Cancel last.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"&Discard", "&Save", "Cancel"}));
}

struct CloseCase {
    const char* name;
    SaveAnswer answer;
    bool saveChosen;  // the Save As dialog gives a file (else the person cancels it)
    // Whether close() succeeds, and with it whether the document leaves the engine.
    bool closes;
    // Whether the file exists afterwards. It is kept apart from closing because Discard closes
    // without writing one.
    bool saves;
};

class AClose : public AWindowedHost, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AClose, OfUnsavedOutputAsksAndDoesWhatThePersonAnswers) {
    const CloseCase& row = GetParam();
    host::engine::OutputDocument& document = prepareAndActivate();
    const std::filesystem::path file = bus.folder() / "on close.kno";
    dialogs.answer = row.answer;
    // The Cancel and Discard cases have a file ready too, although no dialog should ask for it. A
    // save made by mistake would then leave a file behind and be caught.
    if (row.saveChosen) dialogs.saveTo = QString::fromStdString(file.string());
    host::gui::OutputWindow& window = outputWindow(document);
    window.show();

    EXPECT_EQ(window.close(), row.closes);
    // Only the first entry is compared, since the Save cases go on to record the file dialog as
    // well.
    EXPECT_EQ(dialogs.asked.front(), "save Output1?");
    EXPECT_EQ(std::filesystem::exists(file), row.saves);
    EXPECT_EQ(engine.outputDocuments().size(), row.closes ? 0u : 1u);
    // The cases that stay open end here: Cancel, and Save with the file dialog cancelled, which
    // must count as a change of mind and not as permission to throw the output away.
    if (!row.closes) {
        EXPECT_TRUE(window.isVisible());
        return;
    }
    EXPECT_EQ(engine.designatedOutputDocument(), nullptr);
    // Off the bus with all below it, the activated table too.
    const servicetest::ManagedObjects objects = fromClient([](HostCalls& host) { return host.managedObjects(); });
    // The prefix ends in a slash, so it matches the document's own path as well as the items,
    // tables and cells below it.
    for (const auto& [path, interfaces] : objects)
        EXPECT_EQ(std::string(path).find("/org/kestrum/Host1/output/"), std::string::npos) << path;
    // The host goes on: new output goes to a new document.
    fromClient([](HostCalls& host) {
        host.invoke(servicetest::root, servicetest::applicationInterface, "RunCommands",
                    std::string(servicetest::correlations), true);
        return 0;
    });
    ASSERT_EQ(engine.outputDocuments().size(), 1u);
    // The new document is Output2 although no other is open: the number of a closed document is
    // not given out again.
    EXPECT_EQ(outputWindow(*engine.outputDocuments().front()).windowTitle().toStdString(),
              "Output2* (Designated) - Kestrum Output");
}

INSTANTIATE_TEST_SUITE_P(Answers, AClose,
                         ::testing::Values(CloseCase{"Cancel", SaveAnswer::Cancel, true, false, false},
                                           CloseCase{"Discard", SaveAnswer::Discard, true, true, false},
                                           CloseCase{"Save", SaveAnswer::Save, true, true, true},
                                           CloseCase{"SaveButCancelTheFile", SaveAnswer::Save, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AWindowedHost, ClosesSavedOutputWithoutAskingAndHandsOnTheDesignation) {
    fromClient([](HostCalls& host) {
        host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
        host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "NewOutputDocument");
        return 0;
    });
    const host::engine::OutputDocument* first = engine.outputDocuments()[0].get();
    // The second document is the designated one because it was made last. Closing it tests that
    // the designation goes back to a remaining document.
    host::gui::OutputWindow& designated = outputWindow(*engine.outputDocuments()[1]);
    EXPECT_TRUE(designated.close());
    // New documents are empty and have nothing to save, so the close goes through without a
    // question.
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(engine.designatedOutputDocument(), first);
    // The close was made on this thread and not through fromClient, so the new title of the
    // remaining window still waits for a refresh.
    windows.flushChanges();
    EXPECT_EQ(outputWindow(*first).windowTitle().toStdString(), "Output1 (Designated) - Kestrum Output");
}

TEST_F(AWindowedHost, ClosesADataWindowAndItsDocument) {
    const std::string sample = (testbus::sampleFolder() / "Employee data.sav").string();
    fromClient([&](HostCalls& host) {
        return host.call<sdbus::ObjectPath>(servicetest::root, servicetest::applicationInterface, "OpenDataFile",
                                            sample);
    });
    // The person closes the window, and the document has to go with it: out of the engine's list,
    // out of its place as the active one and off the bus.
    EXPECT_TRUE(windows.windowOf(*engine.dataDocuments().front())->close());
    EXPECT_TRUE(engine.dataDocuments().empty());
    EXPECT_EQ(engine.activeDataDocument(), nullptr);
    const servicetest::ManagedObjects objects = fromClient([](HostCalls& host) { return host.managedObjects(); });
    EXPECT_EQ(objects.count(sdbus::ObjectPath("/org/kestrum/Host1/data/1")), 0u);
}

TEST_F(AWindowedHost, TakesTheWindowAwayWhenACallerClosesTheDocumentWithUnsavedOutput) {
    fromClient([](HostCalls& host) { return host.prepare(); });
    host::engine::OutputDocument* document = engine.outputDocuments().front().get();
    // Without unsaved output, the check below that no question was asked would prove nothing.
    ASSERT_TRUE(document->unsaved);
    ASSERT_NE(windows.windowOf(*document), nullptr);
    fromClient([](HostCalls& host) {
        host.invoke("/org/kestrum/Host1/output/1", servicetest::outputDocumentInterface, "Close");
        return 0;
    });
    windows.flushChanges();
    // A Close from the automation is carried out without asking. A question would hold up a caller
    // that has nobody at the screen to answer it.
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(engine.outputDocuments().empty());
    EXPECT_EQ(windows.windowOf(*document), nullptr);
    const servicetest::ManagedObjects objects = fromClient([](HostCalls& host) { return host.managedObjects(); });
    EXPECT_EQ(objects.count(sdbus::ObjectPath("/org/kestrum/Host1/output/1")), 0u);
}

}  // namespace
