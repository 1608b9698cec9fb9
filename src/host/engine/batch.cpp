#include "host/engine/batch.h"

#include "host/engine/engine.h"
#include "host/engine/files.h"
#include "host/engine/kno.h"
#include "host/engine/text_checks.h"
#include "runtime/errors.h"

namespace host::engine {
namespace {

QString commandsText(const BatchRequest& request, const std::function<QByteArray()>& readStandardInput) {
    const QByteArray bytes = request.commandsFile == QLatin1String(standardInputName)
                                 ? readStandardInput()
                                 : readWholeFile(request.commandsFile);
    if (firstInvalidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) !=
        std::string_view::npos)
        runtime::raise(runtime::ErrorCode::HostFileFormat,
                       QStringLiteral("the commands in \"%1\" are not UTF-8 text").arg(request.commandsFile));
    return QString::fromUtf8(bytes);
}

}  // namespace

void runBatch(const BatchRequest& request, const std::function<QByteArray()>& readStandardInput) {
    Engine engine;
    if (!request.dataFile.isEmpty()) engine.openDataFile(request.dataFile);
    OutputDocument& output = engine.newOutputDocument();
    engine.runCommands(commandsText(request, readStandardInput));
    saveKno(output, request.outputFile);
}

}  // namespace host::engine
