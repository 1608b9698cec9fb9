#include "host/engine/batch.h"

#include "host/engine/commands.h"
#include "host/engine/engine.h"
#include "host/engine/files.h"
#include "host/engine/kno.h"
#include "host/engine/text_checks.h"
#include "runtime/errors.h"

namespace host::engine {
namespace {

std::string commandsText(const BatchRequest& request, const std::function<std::string()>& readStandardInput) {
    std::string text = request.commandsFile == standardInputName
                           ? readStandardInput()
                           : std::string(readWholeFile(request.commandsFile, maxCommandBytes).view());
    if (text.size() > maxCommandBytes)
        runtime::raise(runtime::ErrorCode::HostBadPath, "the commands in \"" + request.commandsFile +
                                                            "\" are longer than the " + byteSizeText(maxCommandBytes) +
                                                            " that the host reads");
    if (firstInvalidUtf8(text) != std::string_view::npos)
        runtime::raise(runtime::ErrorCode::HostFileFormat,
                       "the commands in \"" + request.commandsFile + "\" are not UTF-8 text");
    return text;
}

}  // namespace

std::string readCommandsFromStandardInput() {
    return std::string(readStandardInput(maxCommandBytes, "the commands from standard input").view());
}

void runBatch(const BatchRequest& request, const std::function<std::string()>& readStandardInput) {
    Engine engine;
    if (!request.dataFile.empty()) engine.openDataFile(request.dataFile);
    OutputDocument& output = engine.newOutputDocument();
    engine.runCommands(commandsText(request, readStandardInput));
    saveKno(output, request.outputFile);
}

}  // namespace host::engine
