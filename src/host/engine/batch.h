// The host's batch mode: open a data file, run commands, save the output document, for scripts
// and for checking the engine without a display.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace host::engine {

// The commands file name that stands for standard input.
inline constexpr char standardInputName[] = "-";

struct BatchRequest {
    QString dataFile;      // may be empty: commands then run without a data file
    QString commandsFile;  // a file, or "-" for standard input
    QString outputFile;    // the .kno to save
};

// Runs the request. Raises the engine's RuntimeError at the first fault; the output file is then
// not written at all, and an earlier file of that name stays as it was.
void runBatch(const BatchRequest& request, const std::function<QByteArray()>& readStandardInput);

}  // namespace host::engine
