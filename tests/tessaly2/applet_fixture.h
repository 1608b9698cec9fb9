// A correlation applet on the scripted ui, the recording host and the in-memory registry, with the
// host's registry entries as an installation leaves them.
#pragma once

#include "support/memory_registry.h"
#include "support/recording_host.h"
#include "support/scripted_ui.h"
#include "tessaly2/frmCorrtabl.h"
#include "tessaly2/modRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace tessaly2 {

struct frmCorrtablProbe {
    static runtime::Flag blnPrepared(const frmCorrtabl& form) { return form.blnPrepared; }
};

inline QString hkcu(const char* keyPath) { return QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromUtf8(keyPath); }

class CorrelationAppletTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.setString(hkcu(modRegistry::installDirectoryKey), QString::fromUtf8(modRegistry::installDirectoryValue),
                        QStringLiteral("C:\\STATS"));
        store.setString(hkcu(modRegistry::longFileNamesKey), QString::fromUtf8(modRegistry::longFileNamesValue),
                        QStringLiteral("1"));
    }

    frmCorrtabl& start() {
        form = std::make_unique<frmCorrtabl>(ui, host, registry);
        form->show();
        return *form;
    }

    bool click(const char* button) { return ui.window().click(button); }
    runtime::Flag prepared() const { return frmCorrtablProbe::blnPrepared(*form); }
    bool enabled(const char* button) { return ui.window().commandButton(button).enabled(); }
    QString status() { return ui.window().label("lblStatus").caption(); }

    support::ScriptedUi ui{QStringLiteral("tessaly2")};
    support::RecordingHost host;
    support::MemoryRegistry store;
    platform::Registry registry{store};
    std::unique_ptr<frmCorrtabl> form;
};

// The calls of one pass over a grid: the cells on and above the diagonal of each seven-row block.
QStringList passCalls(int rows, int columns, bool hidden);

// The calls of a search that finds the correlations output of the recording host, item 3.
QStringList searchCalls();

}  // namespace tessaly2
