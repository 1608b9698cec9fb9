/*
 * Scans the raw arguments to pick a console or a widget application object, then has Qt's parser
 * act on the options and refuses positional arguments.
 */
#include "platform/qt/qt_applet.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <string_view>

namespace platform::qt {
namespace {

bool answersOnTheTerminal(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        for (const std::string_view option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (argv[i] == option) return true;
    return false;
}

}  // namespace

// Qt keeps referring to argc and argv, so both must outlive the returned object.
std::unique_ptr<QCoreApplication> startApplet(int& argc, char* argv[], const AppletCommandLine& commandLine) {
    // QApplication connects to the display as it is constructed, so this choice has to come before
    // the parser runs.
    std::unique_ptr<QCoreApplication> application = answersOnTheTerminal(argc, argv)
                                                        ? std::make_unique<QCoreApplication>(argc, argv)
                                                        : std::make_unique<QApplication>(argc, argv);
    commandLine.applyIdentity();
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(commandLine.description));
    parser.addHelpOption();
    parser.addVersionOption();
    // Ends the process itself for help, version or an unknown option, so only positional arguments
    // are left to check.
    parser.process(*application);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: takes no arguments (%s); see %s --help\n", commandLine.name,
                     parser.positionalArguments().first().toLocal8Bit().constData(), commandLine.name);
        return nullptr;
    }
    return application;
}

}  // namespace platform::qt
