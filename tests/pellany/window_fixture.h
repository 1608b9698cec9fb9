// A last-index applet on the scripted ui and the recording host.
#pragma once

#include "pellany/wManWin.h"
#include "support/qt_printing.h"
#include "support/recording_host.h"
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

#include <memory>

namespace pellany {

struct wManWinProbe {
    static const ObjectRef<common::OutputDocument>& objOutputDoc(const wManWin& form) { return form.objOutputDoc; }
};

inline const QString firstFile = QStringLiteral("/home/ana/output/first.kno");
inline const QString secondFile = QStringLiteral("/home/ana/output/second.kno");

inline const QString saveQuestionShown = QStringLiteral("messagebox Save files before continuing");
inline const QString fileDialogShown = QStringLiteral("filedialog Choose Navigator File to Open");
inline const QString busyPointer = QStringLiteral("pointer 11");
inline const QString defaultPointer = QStringLiteral("pointer 0");
inline const QString hostCreated = QStringLiteral("CreateObject(Kestrum.Application)");

// The host calls of opening a file and counting its items.
QStringList openingCalls(const QString& path);

class LastIndexAppletTest : public ::testing::Test {
protected:
    wManWin& start();

    // An output file in the host with that many items.
    void addOutputFile(const QString& path, int items);
    // The first Run click, answered OK, choosing this file.
    void openFirst(const QString& path);

    bool click(const char* button) { return ui.window().click(button); }
    QString fileName() { return ui.window().label("lblFileName").caption(); }
    QString index() { return ui.window().label("lblIndex").caption(); }
    // The document that objOutputDoc holds; nullptr when empty.
    common::OutputDocument* outputDoc() const { return wManWinProbe::objOutputDoc(*form).shared().get(); }
    // The document that the host opened last.
    common::OutputDocument* lastOpened() const { return host.outputDocuments.back().get(); }

    support::ScriptedUi ui{QStringLiteral("pellany")};
    support::RecordingHost host;
    std::unique_ptr<wManWin> form;
};

}  // namespace pellany
