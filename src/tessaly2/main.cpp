// The program tessaly2: its one window, on the Qt ui, with the host's registry entries read from
// the registry file as it stands and the host reached over the session bus through its class
// registration there.
#include "platform/dbus/bus_automation.h"
#include "platform/qt/qt_applet.h"
#include "platform/qt/qt_ui.h"
#include "platform/regfile/regfile_automation.h"
#include "platform/regfile/regfile_store.h"
#include "tessaly2/frmCorrtabl.h"
#include "tessaly2_identity.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    // No command line of its own: --help and --version answer on the terminal and end, and any
    // other argument is refused, before a window opens.
    const platform::qt::AppletCommandLine commandLine{
        "tessaly2",
        "Correlation Matrix Upper Diagonal: starts the Kestrum host (or joins the running one), runs CORRELATIONS on "
        "its sample data and hides the diagonal and every cell above it in the table; a second button shows them "
        "again. It takes no arguments and keeps no settings.",
        &identity::applyToApplication};
    const std::unique_ptr<QCoreApplication> application = platform::qt::startApplet(argc, argv, commandLine);
    if (!application) return 2;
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
    return QApplication::exec();
}
