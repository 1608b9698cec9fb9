/*
 * Runs one job from start to end with an engine of its own: open the data, run the commands, save
 * the output. Commands come from a file or from the reader that the caller passes in, and are
 * checked for size and encoding before the engine gets them. Data and output paths are made
 * absolute first.
 */
#include "host/engine/batch.h"

#include "host/engine/commands/commands.h"
#include "host/engine/engine.h"
#include "host/engine/system/files.h"
#include "host/engine/kno/kno.h"
#include "host/engine/text/text_checks.h"
#include "runtime/errors.h"

#include <filesystem>
#include <system_error>

namespace host::engine {
namespace {

std::string commandsText(const BatchRequest& request, const std::function<std::string()>& readStandardInput) {
    std::string text = request.commandsFile == standardInputName
                           ? readStandardInput()
                           : std::string(readWholeFile(request.commandsFile, maxCommandBytes).view());
    // Repeats the limit for text from the caller's reader, which may be any function; exactly
    // maxCommandBytes still passes.
    if (text.size() > maxCommandBytes)
        runtime::raise(runtime::ErrorCode::HostBadPath, "the commands in " + quotedPathForMessage(request.commandsFile) +
                                                            " are longer than the " + byteSizeText(maxCommandBytes) +
                                                            " that the host reads");
    if (firstInvalidUtf8(text) != std::string_view::npos)
        runtime::raise(runtime::ErrorCode::HostFileFormat,
                       "the commands in " + quotedPathForMessage(request.commandsFile) + " are not UTF-8 text");
    return text;
}

// The batch mode's paths come from the person's shell, where a relative one means the shell's
// folder; the engine takes full paths alone.
std::string fullPathOf(const std::string& path) {
    if (path.empty() || isFullPath(path)) return path;
    std::error_code error;
    // Going through char8_t makes the path read as UTF-8 whatever the platform's narrow encoding.
    // With /work as current folder, out.kno becomes /work/out.kno; the file need not exist.
    const std::filesystem::path full =
        std::filesystem::absolute(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
    if (error)
        runtime::raise(runtime::ErrorCode::HostBadPath,
                       "cannot find the full path of " + quotedPathForMessage(path) + ": " + error.message());
    const std::u8string text = full.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string readCommandsFromStandardInput() {
    // Copied into a string, because the buffer behind the view ends with this statement.
    return std::string(readStandardInput(maxCommandBytes, "the commands from standard input").view());
}

void runBatch(const BatchRequest& request, const std::function<std::string()>& readStandardInput) {
    Engine engine;
    if (!request.dataFile.empty()) engine.openDataFile(fullPathOf(request.dataFile));
    OutputDocument& output = engine.newOutputDocument();
    // The commands are read after the data file has opened, so a bad data file raises before
    // standard input is touched.
    engine.runCommands(commandsText(request, readStandardInput));
    engine.saveOutputDocument(output, fullPathOf(request.outputFile));
}

}  // namespace host::engine
