#include "host/engine/engine.h"

#include "host/engine/commands.h"
#include "host/engine/correlations_output.h"
#include "host/engine/files.h"
#include "host/engine/kno.h"

#include <QFileInfo>

namespace host::engine {

DataDocument& Engine::openDataFile(const QString& path) {
    auto document = std::make_unique<DataDocument>(path, readDataFile(path));
    activeData_ = document.get();
    dataDocuments_.push_back(std::move(document));
    return *activeData_;
}

OutputDocument& Engine::newOutputDocument() {
    outputDocuments_.push_back(std::make_unique<OutputDocument>());
    designatedOutput_ = outputDocuments_.back().get();
    return *designatedOutput_;
}

OutputDocument& Engine::openOutputFile(const QString& path) {
    outputDocuments_.push_back(openKno(path));
    return *outputDocuments_.back();
}

void Engine::runCommands(const QString& commands) {
    const DataSet* data = activeData_ != nullptr ? &activeData_->data() : nullptr;
    const std::vector<CorrelationsCommand> parsed = parseCommands(commands, data);
    if (parsed.empty()) return;
    std::vector<std::unique_ptr<OutputItem>> output;
    const QString fileName = activeData_ != nullptr ? QFileInfo(hostPath(activeData_->path())).fileName() : QString();
    for (const CorrelationsCommand& command : parsed)
        for (auto& item : runCorrelations(command, *data, fileName)) output.push_back(std::move(item));
    if (designatedOutput_ == nullptr) newOutputDocument();
    designatedOutput_->append(std::move(output));
}

}  // namespace host::engine
