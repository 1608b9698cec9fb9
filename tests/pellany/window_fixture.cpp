/*
 * Drives a last-index applet for its tests: the form is built on the scripted ui and the recording
 * host, and answers are queued before the Run click that uses them.
 */
#include "window_fixture.h"

namespace pellany {

Lines openingCalls(const Text& path) {
    const std::string document = "OutputDocument(" + runtime::toUtf8(path) + ").";
    return {
        "HostApplication.OpenOutputFile(" + runtime::toUtf8(path) + ")",
        document + "SetMarked(True)",
        document + "SetWindowState(2)",
        document + "SetVisible(True)",
        document + "Items()",
        "OutputItems.Count()",
    };
}

wManWin& LastIndexAppletTest::start() {
    form = std::make_unique<wManWin>(ui, host);
    form->show();
    return *form;
}

void LastIndexAppletTest::addOutputFile(const Text& path, int items) {
    // Captured by value, the count stays valid even if the host keeps the function for later.
    host.addOutputFile(path, [this, items](support::RecordedOutputDocument& document) {
        for (int i = 0; i < items; ++i) document.append(host.item(1, u"Log"));
    });
}

void LastIndexAppletTest::openFirst(const Text& path) {
    ui.answerMessageBox(platform::msgbox::Ok);
    ui.chooseFile(path);
    click("cmdRun");
}

}  // namespace pellany
