// The program pellany: its one window, on the Qt ui, with the host reached over the session bus
// through the class registration in the registry file.
#include "pellany/wManWin.h"
#include "pellany_identity.h"
#include "platform/dbus/bus_automation.h"
#include "platform/qt/qt_applet.h"
#include "platform/qt/qt_ui.h"
#include "platform/regfile/regfile_automation.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char* argv[]) {
    // No command line of its own: --help and --version answer on the terminal and end, and any
    // other argument is refused, before a window opens.
    const platform::qt::AppletCommandLine commandLine{
        "pellany",
        "Find Last Index: opens a saved output document (*.kno) in the Kestrum host, which it starts or joins, and "
        "shows the file name and the 0-based index of its last item. It takes no arguments and keeps no settings.",
        &identity::applyToApplication};
    const std::unique_ptr<QCoreApplication> application = platform::qt::startApplet(argc, argv, commandLine);
    if (!application) return 2;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pellany.svg")));

    platform::qt::QtUi ui;
    platform::dbus::BusServerConnector connector;
    regfile::RegistryFileAutomation automation(connector);

    pellany::wManWin form(ui, automation);
    form.show();
    return QApplication::exec();
}
