// The host's batch mode: open a data file, run commands, save the output document, for scripts
// and for checking the engine without a display.
#pragma once

#include <functional>
#include <string>

namespace host::engine {

// The commands file name that stands for standard input.
inline constexpr char standardInputName[] = "-";

// Paths in UTF-8.
struct BatchRequest {
    std::string dataFile;      // may be empty: commands then run without a data file
    std::string commandsFile;  // a file, or "-" for standard input
    std::string outputFile;    // the .kno to save
};

// Standard input, read for the commands: a pipe, a file or a terminal, refused (HostBadPath)
// once it holds more than the commands' limit.
std::string readCommandsFromStandardInput();

// Runs the request. Raises the engine's RuntimeError at the first fault; the output file is then
// not written at all, and an earlier file of that name stays as it was.
void runBatch(const BatchRequest& request, const std::function<std::string()>& readStandardInput);

}  // namespace host::engine
