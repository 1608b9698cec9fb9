// The program pellany: its one window, on the Qt ui, with the host reached over the session bus
// through the class registration in the registry file.
#include "pellany/wManWin.h"
#include "pellany_identity.h"
#include "platform/dbus/bus_automation.h"
#include "platform/qt/qt_ui.h"
#include "platform/regfile/regfile_automation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

// Asked for usage or the version, the program answers on the terminal, where no display is needed.
bool answersOnTheTerminal(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        for (const std::string_view option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (argv[i] == option) return true;
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::unique_ptr<QCoreApplication> application = answersOnTheTerminal(argc, argv)
                                                              ? std::make_unique<QCoreApplication>(argc, argv)
                                                              : std::make_unique<QApplication>(argc, argv);
    identity::applyToApplication();
    // No command line of its own: --help and --version answer on the terminal and end, and any
    // other argument is refused, before a window opens.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Find Last Index: opens a saved output document (*.kno) in the Kestrum host, which it starts "
        "or joins, and shows the file name and the 0-based index of its "
        "last item. It takes no arguments and keeps no settings."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(*application);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "pellany: takes no arguments (%s); see pellany --help\n",
                     parser.positionalArguments().first().toLocal8Bit().constData());
        return 2;
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pellany.svg")));

    platform::qt::QtUi ui;
    platform::dbus::BusServerConnector connector;
    regfile::RegistryFileAutomation automation(connector);

    pellany::wManWin form(ui, automation);
    form.show();
    return QApplication::exec();
}
