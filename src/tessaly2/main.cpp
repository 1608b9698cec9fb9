// The program tessaly2: its one window, on the Qt ui, with the host's registry entries read from
// the registry file as it stands and the host reached over the session bus through its class
// registration there.
#include "platform/dbus/bus_automation.h"
#include "platform/qt/qt_ui.h"
#include "platform/regfile/regfile_automation.h"
#include "platform/regfile/regfile_store.h"
#include "tessaly2/frmCorrtabl.h"
#include "tessaly2_identity.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    identity::applyToApplication();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tessaly2.svg")));

    // The registry is read as it stands at each read, as the platform's is, so a host registered
    // while the applet runs is found. The applet reads the host's entries ignoring errors: a broken
    // file reads as an empty registry, and the console says why, once for each state of the file.
    regfile::RegFileStore store(regfile::defaultRegistryPath(), [](const runtime::RuntimeError& error) {
        std::fprintf(stderr, "tessaly2: the registry file cannot be read, so no registry value is found: %s\n",
                     error.what());
    });
    platform::StoreRegistry registry(store);

    platform::qt::QtUi ui;
    platform::dbus::BusServerConnector connector;
    regfile::RegistryFileAutomation automation(connector);

    tessaly2::frmCorrtabl form(ui, automation, registry);
    form.show();
    return application.exec();
}
