// Both applets' real windows on the scripted ui, creating "Kestrum.Application" through its class
// registration and the programs' bus client, against the real host on a private bus. What they
// did is read back from the host, never from the applet's memory.
#include "bus_fixture.h"
#include "pellany/wManWin.h"
#include "support/memory_registry.h"
#include "support/scripted_ui.h"
#include "tessaly2/frmCorrtabl.h"
#include "tessaly2/modRegistry.h"

#include <gmock/gmock.h>

namespace bus_tests {
namespace {

using platform::msgbox::Ok;

Text hkcu(const char* keyPath) { return u"HKEY_CURRENT_USER\\" + runtime::ascii(keyPath); }

// The cells that a removal hides: in each block of seven rows, the diagonal and all above it.
HiddenCells upperDiagonal(std::size_t rows, std::size_t columns) {
    HiddenCells cells(rows, std::vector<bool>(columns, false));
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = i % 7; j < columns; ++j) cells[i][j] = true;
    return cells;
}

std::size_t hiddenCount(const HiddenCells& cells) {
    std::size_t count = 0;
    for (const auto& row : cells)
        for (const bool hidden : row) count += hidden ? 1 : 0;
    return count;
}

// An applet as its program builds it: the registry that --register fills, the automation of the
// class registrations and the bus client of the session bus that the environment names.
class AnAppletOnTheBus : public HostOnPrivateBus {
protected:
    AnAppletOnTheBus() {
        const Text classKey = platform::classRegistrationKey(runtime::ascii(common::hostProgId));
        store.setString(classKey, u"BusName", hostRegistration.busName);
        store.setString(classKey, u"ObjectPath", hostRegistration.objectPath);
        store.setString(hkcu(modRegistry::installDirectoryKey), runtime::ascii(modRegistry::installDirectoryValue),
                        runtime::fromUtf8(testbus::sampleFolder().string()));
        store.setString(hkcu(modRegistry::longFileNamesKey), runtime::ascii(modRegistry::longFileNamesValue), u"1");
    }

    support::MemoryRegistry store;
    platform::StoreRegistry registry{store};
    platform::dbus::BusServerConnector programsConnector;
    platform::RegisteredAutomation automation{store, programsConnector};
};

class TheCorrelationApplet : public AnAppletOnTheBus {
protected:
    HiddenCells hostsCells() { return probe.hiddenCells(outputDocumentPath()); }

    support::ScriptedUi ui{u"tessaly2"};
    tessaly2::frmCorrtabl form{ui, automation, registry};
};

TEST_F(TheCorrelationApplet, HidesTheUpperDiagonalInTheHostsTableAndShowsItAgain) {
    form.show();
    ui.answerMessageBox(Ok);
    ASSERT_TRUE(ui.window().click("cmdRemove"));
    const HiddenCells removed = hostsCells();
    EXPECT_EQ(removed, upperDiagonal(21, 7));
    EXPECT_EQ(hiddenCount(removed), 84u);

    ASSERT_TRUE(ui.window().click("cmdRestore"));
    EXPECT_EQ(hiddenCount(hostsCells()), 0u);
    EXPECT_EQ(ui.messageBoxes().size(), 1u) << "only the save question, no run-time error";
}

class TheLastIndexApplet : public AnAppletOnTheBus {
protected:
    support::ScriptedUi ui{u"pellany"};
    pellany::wManWin form{ui, automation};
};

TEST_F(TheLastIndexApplet, ShowsTheLastIndexOfAnOutputFileThatTheHostSaved) {
    const std::string saved = scratchFile("twelve items.kno");
    ASSERT_EQ(probe.saveOutputFile(employeeDataFile(), appletsCommand, 3, saved), 12);
    form.show();
    ui.answerMessageBox(Ok);
    ui.chooseFile(runtime::fromUtf8(saved));
    ASSERT_TRUE(ui.window().click("cmdRun"));
    EXPECT_EQ(ui.window().label("lblIndex").caption(), u"11");
}

}  // namespace
}  // namespace bus_tests
