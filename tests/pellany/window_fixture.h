// A last-index applet on the scripted ui and the recording host. Both backends also write into one
// timeline, so that a test can see the order of labels, dialogs and host calls.
#pragma once

#include "pellany/wManWin.h"
#include "support/lines.h"
#include "support/recording_host.h"
#include "support/scripted_ui.h"
#include "support/text_printing.h"

#include <gtest/gtest.h>

#include <memory>
#include <source_location>
#include <string>

namespace pellany {

using runtime::Text;
using support::Lines;

struct wManWinProbe {
    static const ObjectRef<common::OutputDocument>& objOutputDoc(const wManWin& form) { return form.objOutputDoc; }
};

inline const Text firstFile = u"/home/ana/output/first.kno";
inline const Text secondFile = u"/home/ana/output/second.kno";

inline const std::string saveQuestionShown = "messagebox Save files before continuing";
inline const std::string fileDialogShown = "filedialog Choose Navigator File to Open";
inline const std::string busyPointer = "pointer 11";
inline const std::string defaultPointer = "pointer 0";
inline const std::string hostCreated = "CreateObject(Kestrum.Application)";

// The host calls of opening a file and counting its items.
Lines openingCalls(const Text& path);

class LastIndexAppletTest : public ::testing::Test {
protected:
    wManWin& start();

    // An output file in the host with that many items.
    void addOutputFile(const Text& path, int items);
    // The first Run click, answered OK, choosing this file.
    void openFirst(const Text& path);

    bool click(const char* button) { return ui.window().click(button); }
    Text fileName() { return ui.window().label("lblFileName").caption(); }
    Text index() { return ui.window().label("lblIndex").caption(); }
    // The document that objOutputDoc holds; nullptr when empty.
    common::OutputDocument* outputDoc() const { return wManWinProbe::objOutputDoc(*form).shared().get(); }
    // The document that the host opened last; when it opened none, a failure and nullptr.
    common::OutputDocument* lastOpened(std::source_location caller = std::source_location::current()) const {
        return host.lastOutputDocument(caller);
    }

    Lines timeline;  // first, so that it outlives the backends that write into it
    support::ScriptedUi ui{u"pellany", &timeline};
    support::RecordingHost host{&timeline};
    std::unique_ptr<wManWin> form;
};

}  // namespace pellany
