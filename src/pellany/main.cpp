// The program pellany: its one window, on the Qt ui, with the host reached through the class
// registration in the registry file.
#include "pellany/wManWin.h"
#include "pellany_identity.h"
#include "platform/automation.h"
#include "platform/qt/qt_ui.h"
#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

#include <QApplication>

namespace {

// Stands in for the bus client of the host until it exists: a registered host still cannot be
// reached, so creating it fails as an unavailable server does.
class UnavailableHostConnector : public platform::ServerConnector {
public:
    runtime::ObjectRef<runtime::Object> connect(const platform::ServerRegistration& registration) override {
        runtime::raise(runtime::ErrorCode::CannotCreateObject,
                       QStringLiteral("\"%1\" is registered as %2 at %3, but this build of the program has no bus "
                                      "client to reach it; the host is not available. Use a build with the host's "
                                      "bus client.")
                           .arg(registration.progId, registration.busName, registration.objectPath));
    }
};

// Reads the registry file at each creation, as the platform reads its registry, so that a host
// registered while the program runs is found, and a broken file fails the creation, not the start.
class RegistryFileAutomation : public platform::Automation {
public:
    explicit RegistryFileAutomation(platform::ServerConnector& connector) : connector_(connector) {}

    runtime::ObjectRef<runtime::Object> CreateObject(const QString& progId) override {
        regfile::RegFileStore store;
        store.load(regfile::defaultRegistryPath());
        return platform::RegisteredAutomation(store, connector_).CreateObject(progId);
    }

private:
    platform::ServerConnector& connector_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(identity::internalName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(identity::version));
    QCoreApplication::setOrganizationName(QString::fromUtf8(identity::productName));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(identity::desktopFileName));

    platform::qt::QtUi ui;
    UnavailableHostConnector connector;
    RegistryFileAutomation automation(connector);

    pellany::wManWin form(ui, automation);
    form.show();
    return application.exec();
}
