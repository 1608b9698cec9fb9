// kestrum-host: the stand-in statistics host.
//
//   kestrum-host                                             the automation service on the session bus,
//                                                            as org.kestrum.Host1 (the bus starts it so),
//                                                            with its document windows on a display
//   kestrum-host --window [FILE...]                          the same, started by a person: an output
//                                                            window, and the files (.kno as output, others
//                                                            as data); with a host already on the bus,
//                                                            the files go to that one (ShowFiles)
//   kestrum-host --data FILE --run COMMANDS --save OUT.kno   batch mode; COMMANDS a file or -
//   kestrum-host --write-sample-data DIR                     the sample data files
//   kestrum-host --register | --unregister                   the registration for the current user
//   kestrum-host --write-registry-defaults FILE --sample-folder DIR
//                                                            the machine's registry defaults for a host
//                                                            installed with its samples in DIR (the
//                                                            package's build runs it; hidden from --help)
#include "host/bus_loop.h"
#include "host/engine/batch.h"
#include "host/engine/engine.h"
#include "host/engine/data/sample_data.h"
#include "host/engine/system/memory.h"
#include "host/gui/host_windows.h"
#include "host/program_end.h"
#include "host/registration.h"
#include "host/service/service.h"
#include "platform/dbus/contract.h"
#include "runtime/errors.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QTextStream>

#include <sdbus-c++/Error.h>
#include <sdbus-c++/IConnection.h>
#include <sdbus-c++/IProxy.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using host::exitFailure;
using host::failure;
using host::programName;

constexpr int exitUsage = 2;

QCommandLineOption hiddenFromHelp(QCommandLineOption option) {
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

struct Options {
    QCommandLineOption data{QStringLiteral("data"), QStringLiteral("Data file to open (CSV text)."),
                            QStringLiteral("FILE")};
    QCommandLineOption run{QStringLiteral("run"), QStringLiteral("Commands to run: a file, or - for standard input."),
                           QStringLiteral("COMMANDS")};
    QCommandLineOption save{QStringLiteral("save"), QStringLiteral("Output document to save (.kno)."),
                            QStringLiteral("OUT.kno")};
    QCommandLineOption writeSampleData{QStringLiteral("write-sample-data"),
                                       QStringLiteral("Write the sample data files into DIR and exit."),
                                       QStringLiteral("DIR")};
    QCommandLineOption registerHost{QStringLiteral("register"),
                                    QStringLiteral("Register this host for the current user: the class registration "
                                                   "of Kestrum.Application, the host's own registry values and the "
                                                   "session bus's .service file.")};
    QCommandLineOption unregisterHost{QStringLiteral("unregister"),
                                      QStringLiteral("Remove what --register wrote, and nothing else.")};
    QCommandLineOption window{QStringLiteral("window"),
                              QStringLiteral("Show an output window and open the files given (.kno as output "
                                             "documents, any other as data); where a host already runs, hand the "
                                             "files to it instead. The host ends once its last window is closed "
                                             "and no caller is connected. Needs a display.")};
    QCommandLineOption writeRegistryDefaults = hiddenFromHelp(
        {QStringLiteral("write-registry-defaults"),
         QStringLiteral("Write the machine's registry defaults for the installed host into FILE and exit."),
         QStringLiteral("FILE")});
    QCommandLineOption sampleFolder = hiddenFromHelp(
        {QStringLiteral("sample-folder"),
         QStringLiteral("With --write-registry-defaults: the installed host's sample folder."), QStringLiteral("DIR")});
};

// The options that never show a window, which run without a display connection.
constexpr std::string_view windowlessOptions[] = {"data",       "run",        "save",     "write-sample-data",
                                                  "register",   "unregister", "help",     "help-all",
                                                  "version",    "write-registry-defaults", "sample-folder"};

bool runsWithoutWindows(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument == "-h" || argument == "-?" || argument == "-v") return true;
        if (!argument.starts_with("--")) continue;
        argument.remove_prefix(2);
        argument = argument.substr(0, argument.find('='));
        for (const std::string_view name : windowlessOptions)
            if (argument == name) return true;
    }
    return false;
}

// Qt can show windows: there is a display, or a platform is named outright (the tests' offscreen
// one). Without either the host serves the bus alone, as in a batch job or a test.
bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A host that the automation starts must serve its callers even when the session's display has
// gone away (a stale DISPLAY): Qt would end the process there, so its offscreen platform is
// offered after the desktop's own. A person's --window start keeps Qt's choice and its message.
void allowWindowlessFallback(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--window") return;
    qputenv("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb;offscreen" : "wayland;xcb;offscreen");
}

QTextStream& standardError() {
    static QTextStream stream(stderr);
    return stream;
}

int usageError(const QCommandLineParser& parser, const QString& message) {
    standardError() << QCoreApplication::applicationName() << ": " << message << "\n\n" << parser.helpText();
    return exitUsage;
}

// The engine's paths are UTF-8 text.
std::string utf8Value(const QCommandLineParser& parser, const QCommandLineOption& option) {
    return parser.value(option).toStdString();
}

int runBatchMode(const QCommandLineParser& parser, const Options& options) {
    if (!parser.isSet(options.run) || !parser.isSet(options.save))
        return usageError(parser, QStringLiteral("the batch mode needs --run and --save"));
    host::engine::runBatch(
        {utf8Value(parser, options.data), utf8Value(parser, options.run), utf8Value(parser, options.save)},
        host::engine::readCommandsFromStandardInput);
    return 0;
}

int runWriteSampleData(const QCommandLineParser& parser, const Options& options) {
    host::engine::writeSampleData(utf8Value(parser, options.writeSampleData));
    return 0;
}

// The files of a --window start come from the person's shell, where a relative path means its
// folder; the engine takes full paths alone.
QStringList fullPaths(const QStringList& files) {
    QStringList full;
    for (const QString& file : files) full.append(QFileInfo(file).absoluteFilePath());
    return full;
}

constexpr char applicationInterface[] = "org.kestrum.Host1.Application";
constexpr std::chrono::milliseconds handOverTimeout{25'000};

bool hostOnTheBus(sdbus::IConnection& connection) {
    const auto busDaemon = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    busDaemon->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(std::string(platform::dbus::busName))
        .storeResultsTo(owned);
    return owned;
}

// One host per session, as a person expects of a desktop program: a second --window gives its
// files (full paths already: the running host has a working folder of its own) to the host that
// runs, which opens them in its windows, and ends.
int handOver(sdbus::IConnection& connection, const QStringList& files) {
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(file.toStdString());
    try {
        const auto running = sdbus::createProxy(connection, platform::dbus::busName, platform::dbus::rootPath);
        running->callMethod("ShowFiles")
            .onInterface(applicationInterface)
            .withTimeout(handOverTimeout)
            .withArguments(paths);
        return 0;
    } catch (const sdbus::Error& error) {
        return failure(std::string("another kestrum-host serves ") + platform::dbus::busName +
                       " and did not take the files (" + error.getMessage() +
                       "). End that host (its ShutDown method) and start kestrum-host --window again.");
    }
}

bool anyWindowShown() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(window) != nullptr && window->isVisible()) return true;
    return false;
}

// A host with windows ends once a person can neither see nor reach it: a person has closed its
// last window and no caller is still connected, whichever comes last. A host that a script or an
// applet drives without a window closed by a person is left to them (they end it with ShutDown),
// as is a host without a display.
class PersonsReach {
public:
    PersonsReach(sdbus::IConnection& connection, host::service::AutomationService& service)
        : service_(service), callers_(connection, [this] { lastCallerLeft(); }) {}

    // For the windows: a person has closed a window, and none is shown any more (the closing one
    // is still on the screen while they say so).
    void lastWindowClosed() {
        lastWindowClosedByPerson_ = true;
        if (!callers_.anyConnected()) service_.shutDown();
    }

private:
    void lastCallerLeft() {
        if (lastWindowClosedByPerson_ && !anyWindowShown()) service_.shutDown();
    }

    host::service::AutomationService& service_;
    host::BusCallers callers_;
    bool lastWindowClosedByPerson_ = false;
};

QStringList qtPaths(const std::vector<std::string>& paths) {
    QStringList files;
    for (const std::string& path : paths) files.append(QString::fromStdString(path));
    return files;
}

// The order that bus activation relies on: connect, export every object, and only then take the
// name, so that the first caller finds the application standing. The host never forks: the bus,
// or the person who started it, keeps its process. The windows go before the service and the
// engine that they show.
int runService(bool windows, bool startedByPerson, const QStringList& files) {
    try {
        const std::unique_ptr<sdbus::IConnection> connection = host::service::connectToSessionBus();
        if (startedByPerson && hostOnTheBus(*connection)) return handOver(*connection, files);
        // Documents are opened and closed here for as long as the host runs.
        host::engine::keepFreedMemoryForReuse();
        host::engine::Engine engine;
        host::BusEventLoop loop(*connection);
        host::service::AutomationService service(*connection, engine, loop);
        std::unique_ptr<host::gui::Dialogs> dialogs;
        // Before the windows, which tell it of their end, so that it outlives them.
        std::unique_ptr<PersonsReach> reach;
        std::unique_ptr<host::gui::HostWindows> hostWindows;
        if (windows) {
            // Whoever started it, the host ends by PersonsReach's rule or ShutDown, not by Qt's.
            QApplication::setQuitOnLastWindowClosed(false);
            dialogs = host::gui::desktopDialogs();
            reach = std::make_unique<PersonsReach>(*connection, service);
            host::gui::WindowsOptions windowsOptions;
            windowsOptions.lastWindowClosed = [&reach] { reach->lastWindowClosed(); };
            hostWindows = std::make_unique<host::gui::HostWindows>(service, engine, *dialogs, windowsOptions);
            service.setFilesForPerson(
                [&](const std::vector<std::string>& paths) { hostWindows->openHandedOver(qtPaths(paths)); });
        }
        try {
            service.requestBusName();
        } catch (const host::service::StartError&) {
            // Another --window took the name a moment before this one.
            if (startedByPerson && hostOnTheBus(*connection)) return handOver(*connection, files);
            throw;
        }
        loop.start();
        if (startedByPerson) {
            hostWindows->openForPerson(files);
            // Every file failed (its error box told why): an empty output window, from which the
            // person can open another, rather than a host that nobody sees.
            if (!anyWindowShown()) hostWindows->openForPerson({});
        }
        return QCoreApplication::exec();
    } catch (const host::service::StartError& error) {
        return failure(error.what());
    } catch (const sdbus::Error& error) {
        return failure("the session bus failed (" + error.getMessage() + ")");
    }
}

int runWriteRegistryDefaults(const QCommandLineParser& parser, const Options& options) {
    if (!parser.isSet(options.sampleFolder))
        return usageError(parser, QStringLiteral("--write-registry-defaults needs --sample-folder"));
    try {
        host::writeRegistryDefaults(utf8Value(parser, options.writeRegistryDefaults),
                                    utf8Value(parser, options.sampleFolder), std::cout);
        return 0;
    } catch (const host::RegistrationError& error) {
        return failure(error.what());
    }
}

int runRegistration(bool unregister) {
    try {
        const host::RegistrationPlaces places = host::currentPlaces();
        if (unregister)
            host::unregisterHost(places, std::cout);
        else
            host::registerHost(places, std::cout);
        return 0;
    } catch (const host::RegistrationError& error) {
        return failure(error.what());
    }
}

int run(int argc, char* argv[]) {
    const bool windows = !runsWithoutWindows(argc, argv) && displayAvailable();
    if (windows) allowWindowlessFallback(argc, argv);
    const std::unique_ptr<QCoreApplication> application =
        windows ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(programName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(KESTRUM_HOST_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The stand-in statistics host. Without options it serves the automation interface on the "
                       "session bus as org.kestrum.Host1 until a caller ends it (ShutDown)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const Options options;
    parser.addOptions({options.data, options.run, options.save, options.writeSampleData, options.registerHost,
                       options.unregisterHost, options.window});
    parser.addOptions({options.writeRegistryDefaults, options.sampleFolder});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("With --window: a file to open."),
                                 QStringLiteral("[FILE...]"));
    parser.process(*application);
    const bool startedByPerson = parser.isSet(options.window);
    if (!parser.positionalArguments().isEmpty() && !startedByPerson)
        return usageError(parser,
                          QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    const bool batch = parser.isSet(options.data) || parser.isSet(options.run) || parser.isSet(options.save);
    const bool registration = parser.isSet(options.registerHost) || parser.isSet(options.unregisterHost);
    const bool bothRegistrations = parser.isSet(options.registerHost) && parser.isSet(options.unregisterHost);
    if (bothRegistrations || (registration && (batch || parser.isSet(options.writeSampleData))))
        return usageError(parser, QStringLiteral("--register and --unregister go alone"));
    if (startedByPerson && (batch || registration || parser.isSet(options.writeSampleData)))
        return usageError(parser, QStringLiteral("--window goes alone, with the files to open"));
    const bool registryDefaults = parser.isSet(options.writeRegistryDefaults);
    if (registryDefaults && (batch || registration || startedByPerson || parser.isSet(options.writeSampleData)))
        return usageError(parser, QStringLiteral("--write-registry-defaults goes alone, with --sample-folder"));
    if (!registryDefaults && parser.isSet(options.sampleFolder))
        return usageError(parser, QStringLiteral("--sample-folder goes with --write-registry-defaults"));
    if (startedByPerson && !windows)
        return failure("--window needs a display: run it in a desktop session (DISPLAY or WAYLAND_DISPLAY set), "
                       "or name a Qt platform in QT_QPA_PLATFORM");
    try {
        if (registryDefaults) return runWriteRegistryDefaults(parser, options);
        if (parser.isSet(options.writeSampleData)) return runWriteSampleData(parser, options);
        if (parser.isSet(options.registerHost)) return runRegistration(false);
        if (parser.isSet(options.unregisterHost)) return runRegistration(true);
        if (batch) return runBatchMode(parser, options);
        return runService(windows, startedByPerson, fullPaths(parser.positionalArguments()));
    } catch (const runtime::RuntimeError& error) {
        standardError() << QCoreApplication::applicationName() << ": "
                        << QString::fromStdString(error.descriptionUtf8()) << '\n';
        return exitFailure;
    }
}

}  // namespace

int main(int argc, char* argv[]) { return host::runToTheEnd([&] { return run(argc, argv); }); }
