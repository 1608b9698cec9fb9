// A correlation applet on the scripted ui, the recording host and the in-memory registry, with the
// host's registry entries as an installation leaves them. The three backends also write into one
// timeline, so that a test can see the order of status texts, host calls and registry reads.
#pragma once

#include "support/lines.h"
#include "support/memory_registry.h"
#include "support/recording_host.h"
#include "support/scripted_ui.h"
#include "tessaly2/frmCorrtabl.h"
#include "tessaly2/modRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tessaly2 {

using support::Lines;
using runtime::Text;

struct frmCorrtablProbe {
    static runtime::Flag blnPrepared(const frmCorrtabl& form) { return form.blnPrepared; }
};

inline Text hkcu(const char* keyPath) { return u"HKEY_CURRENT_USER\\" + runtime::ascii(keyPath); }

class CorrelationAppletTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.setString(hkcu(modRegistry::installDirectoryKey), runtime::ascii(modRegistry::installDirectoryValue),
                        u"C:\\STATS");
        store.setString(hkcu(modRegistry::longFileNamesKey), runtime::ascii(modRegistry::longFileNamesValue), u"1");
    }

    frmCorrtabl& start() {
        form = std::make_unique<frmCorrtabl>(ui, host, registry);
        form->show();
        return *form;
    }

    bool click(const char* button) { return ui.window().click(button); }
    runtime::Flag prepared() const { return frmCorrtablProbe::blnPrepared(*form); }
    bool enabled(const char* button) { return ui.window().commandButton(button).enabled(); }
    Text status() { return ui.window().label("lblStatus").caption(); }

    Lines timeline;  // first, so that it outlives the backends that write into it
    support::ScriptedUi ui{u"tessaly2", &timeline};
    support::RecordingHost host{&timeline};
    support::MemoryRegistry store{&timeline};
    platform::StoreRegistry registry{store};
    std::unique_ptr<frmCorrtabl> form;
};

// The calls of one pass over a grid: the cells on and above the diagonal of each seven-row block.
Lines passCalls(int rows, int columns, bool hidden);

// The calls of a search that finds the correlations output of the recording host, item 3.
Lines searchCalls();

}  // namespace tessaly2
