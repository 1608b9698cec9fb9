// The program pellany: its one window, on the Qt ui, with the host reached over the session bus
// through the class registration in the registry file.
#include "pellany/wManWin.h"
#include "pellany_identity.h"
#include "platform/dbus/bus_automation.h"
#include "platform/qt/qt_ui.h"
#include "platform/regfile/regfile_automation.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    identity::applyToApplication();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pellany.svg")));

    platform::qt::QtUi ui;
    platform::dbus::BusServerConnector connector;
    regfile::RegistryFileAutomation automation(connector);

    pellany::wManWin form(ui, automation);
    form.show();
    return application.exec();
}
