// kestrum-host: the stand-in statistics host.
//
//   kestrum-host --data FILE --run COMMANDS --save OUT.kno   batch mode; COMMANDS a file or -
//   kestrum-host --write-sample-data DIR                     the sample data files
#include "host/engine/batch.h"
#include "host/engine/sample_data.h"
#include "runtime/errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <string>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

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
};

QTextStream& standardError() {
    static QTextStream stream(stderr);
    return stream;
}

int usageError(const QCommandLineParser& parser, const QString& message) {
    standardError() << QCoreApplication::applicationName() << ": " << message << "\n\n" << parser.helpText();
    return exitUsage;
}

std::string readStandardInput() {
    std::string bytes;
    char block[64 * 1024];
    for (;;) {
        const std::size_t read = std::fread(block, 1, sizeof block, stdin);
        bytes.append(block, read);
        if (read < sizeof block) break;
    }
    if (std::ferror(stdin)) runtime::raise(runtime::ErrorCode::HostBadPath, "cannot read the commands from standard input");
    return bytes;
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
        readStandardInput);
    return 0;
}

int runWriteSampleData(const QCommandLineParser& parser, const Options& options) {
    host::engine::writeSampleData(utf8Value(parser, options.writeSampleData));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrum-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The stand-in statistics host."));
    parser.addHelpOption();
    const Options options;
    parser.addOptions({options.data, options.run, options.save, options.writeSampleData});
    parser.process(application);
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    try {
        if (parser.isSet(options.writeSampleData)) return runWriteSampleData(parser, options);
        if (parser.isSet(options.data) || parser.isSet(options.run) || parser.isSet(options.save))
            return runBatchMode(parser, options);
        return usageError(parser, QStringLiteral("nothing to do; give --data, --run and --save, or --write-sample-data"));
    } catch (const runtime::RuntimeError& error) {
        standardError() << QCoreApplication::applicationName() << ": " << QString::fromStdString(error.descriptionUtf8())
                        << '\n';
        return exitFailure;
    }
}
