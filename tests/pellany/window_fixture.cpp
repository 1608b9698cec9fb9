#include "window_fixture.h"

namespace pellany {

QStringList openingCalls(const QString& path) {
    const QString document = QStringLiteral("OutputDocument(%1).").arg(path);
    return {
        QStringLiteral("HostApplication.OpenOutputFile(%1)").arg(path),
        document + QStringLiteral("SetMarked(True)"),
        document + QStringLiteral("SetWindowState(2)"),
        document + QStringLiteral("SetVisible(True)"),
        document + QStringLiteral("Items()"),
        QStringLiteral("OutputItems.Count()"),
    };
}

wManWin& LastIndexAppletTest::start() {
    form = std::make_unique<wManWin>(ui, host);
    form->show();
    return *form;
}

void LastIndexAppletTest::addOutputFile(const QString& path, int items) {
    host.addOutputFile(path, [this, items](support::RecordedOutputDocument& document) {
        for (int i = 0; i < items; ++i) document.append(host.item(1, QStringLiteral("Log")));
    });
}

void LastIndexAppletTest::openFirst(const QString& path) {
    ui.answerMessageBox(platform::msgbox::Ok);
    ui.chooseFile(path);
    click("cmdRun");
}

}  // namespace pellany
