// kestrum-host: the stand-in statistics host.
//
//   kestrum-host                                             the automation service on the session bus,
//                                                            as org.kestrum.Host1 (the bus starts it so)
//   kestrum-host --data FILE --run COMMANDS --save OUT.kno   batch mode; COMMANDS a file or -
//   kestrum-host --write-sample-data DIR                     the sample data files
//   kestrum-host --register | --unregister                   the registration for the current user
#include "host/bus_loop.h"
#include "host/engine/batch.h"
#include "host/engine/engine.h"
#include "host/engine/sample_data.h"
#include "host/registration.h"
#include "host/service/service.h"
#include "runtime/errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <sdbus-c++/IConnection.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr char programName[] = "kestrum-host";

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
};

QTextStream& standardError() {
    static QTextStream stream(stderr);
    return stream;
}

int usageError(const QCommandLineParser& parser, const QString& message) {
    standardError() << QCoreApplication::applicationName() << ": " << message << "\n\n" << parser.helpText();
    return exitUsage;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return exitFailure;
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

// The order that bus activation relies on: connect, export every object, and only then take the
// name, so that the first caller finds the application standing. The host never forks: the bus,
// or the person who started it, keeps its process.
int runService() {
    try {
        const std::unique_ptr<sdbus::IConnection> connection = host::service::connectToSessionBus();
        host::engine::Engine engine;
        host::BusEventLoop loop(*connection);
        host::service::AutomationService service(*connection, engine, loop);
        service.requestBusName();
        loop.start();
        return QCoreApplication::exec();
    } catch (const host::service::StartError& error) {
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
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(programName));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The stand-in statistics host. Without options it serves the automation interface on the "
                       "session bus as org.kestrum.Host1 until a caller ends it (ShutDown)."));
    parser.addHelpOption();
    const Options options;
    parser.addOptions({options.data, options.run, options.save, options.writeSampleData, options.registerHost,
                       options.unregisterHost});
    parser.process(application);
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser,
                          QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    const bool batch = parser.isSet(options.data) || parser.isSet(options.run) || parser.isSet(options.save);
    const bool registration = parser.isSet(options.registerHost) || parser.isSet(options.unregisterHost);
    const bool bothRegistrations = parser.isSet(options.registerHost) && parser.isSet(options.unregisterHost);
    if (bothRegistrations || (registration && (batch || parser.isSet(options.writeSampleData))))
        return usageError(parser, QStringLiteral("--register and --unregister go alone"));
    try {
        if (parser.isSet(options.writeSampleData)) return runWriteSampleData(parser, options);
        if (parser.isSet(options.registerHost)) return runRegistration(false);
        if (parser.isSet(options.unregisterHost)) return runRegistration(true);
        if (batch) return runBatchMode(parser, options);
        return runService();
    } catch (const runtime::RuntimeError& error) {
        standardError() << QCoreApplication::applicationName() << ": "
                        << QString::fromStdString(error.descriptionUtf8()) << '\n';
        return exitFailure;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Whatever escapes ends the program with a message and a failure status, never with the
    // run time's abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return failure("out of memory; close other programs or give the host a smaller file, then try again");
    } catch (const std::exception& error) {
        return failure(error.what());
    } catch (...) {
        return failure("an unexpected failure ended the host");
    }
}
