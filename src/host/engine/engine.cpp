#include "host/engine/engine.h"

#include "host/engine/commands/commands.h"
#include "host/engine/commands/correlations_output.h"
#include "host/engine/kno/kno.h"
#include "host/engine/text/text_checks.h"
#include "runtime/errors.h"

#include <algorithm>
#include <string>

namespace host::engine {

namespace {

// The file's name without its folders, which may be separated by "\" or "/".
std::string fileNameOf(std::string_view path) {
    const std::size_t lastSeparator = path.find_last_of("\\/");
    return std::string(lastSeparator == std::string_view::npos ? path : path.substr(lastSeparator + 1));
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

#ifdef _WIN32
constexpr char fullPathExample[] = "C:\\Users\\you\\Documents\\results.kno";
#else
constexpr char fullPathExample[] = "/home/you/results.kno";
#endif

// An empty path is left to the file layer, which says that no file name was given.
void requireFullPath(std::string_view path) {
    if (path.empty() || isFullPath(path)) return;
    runtime::raise(runtime::ErrorCode::HostBadPath,
                   quotedPathForMessage(path) + " is not a full path; give the whole path of the file, such as " +
                       fullPathExample + ", since the host's working folder is not the caller's");
}

}  // namespace

bool isFullPath(std::string_view path) {
#ifdef _WIN32
    const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                       isSeparator(path[2]);
    // \\server\share, and the \\?\ and \\.\ forms, which start the same way.
    const bool unc = path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]);
    return drive || unc;
#else
    return !path.empty() && isSeparator(path[0]);
#endif
}

// Each operation makes what it adds before it changes anything, so that an error on the way,
// running out of memory included, leaves the documents as they were.

DataDocument& Engine::openDataFile(std::string_view path) {
    requireFullPath(path);
    auto document = std::make_unique<DataDocument>(std::string(path), readDataFile(path));
    dataDocuments_.push_back(std::move(document));
    activeData_ = dataDocuments_.back().get();
    return *activeData_;
}

OutputDocument& Engine::newOutputDocument() {
    outputDocuments_.push_back(std::make_unique<OutputDocument>());
    designatedOutput_ = outputDocuments_.back().get();
    return *designatedOutput_;
}

OutputDocument& Engine::openOutputFile(std::string_view path) {
    requireFullPath(path);
    outputDocuments_.push_back(openKno(path));
    return *outputDocuments_.back();
}

void Engine::runCommands(std::string_view commands) {
    const DataSet* data = activeData_ != nullptr ? &activeData_->data() : nullptr;
    const std::vector<CorrelationsCommand> parsed = parseCommands(commands, data);
    if (parsed.empty()) return;
    std::vector<std::unique_ptr<OutputItem>> output;
    const std::string fileName = activeData_ != nullptr ? fileNameOf(activeData_->path()) : std::string();
    for (const CorrelationsCommand& command : parsed)
        for (auto& item : runCorrelations(command, *data, fileName)) output.push_back(std::move(item));
    if (designatedOutput_ == nullptr) {
        auto document = std::make_unique<OutputDocument>();
        document->append(std::move(output));
        outputDocuments_.push_back(std::move(document));
        designatedOutput_ = outputDocuments_.back().get();
        designatedOutput_->unsaved = true;
        return;
    }
    designatedOutput_->append(std::move(output));
    designatedOutput_->unsaved = true;
}

void Engine::saveOutputDocument(OutputDocument& document, std::string_view path) {
    requireFullPath(path);
    saveKno(document, path);
    document.unsaved = false;
}

namespace {

// Takes the document out of the list and gives the newest one left (nullptr when none is) to
// the role that the closed one held.
template <typename Document>
void closeDocument(std::vector<std::unique_ptr<Document>>& documents, const Document& document, Document*& role,
                   const char* kind) {
    const auto found = std::find_if(documents.begin(), documents.end(),
                                    [&](const std::unique_ptr<Document>& held) { return held.get() == &document; });
    if (found == documents.end())
        runtime::raise(runtime::ErrorCode::HostNoSuchObject, std::string("the ") + kind + " document is not open");
    // Out of the list first, destroyed last: nothing points at it once it is gone.
    std::unique_ptr<Document> closed = std::move(*found);
    documents.erase(found);
    if (role == closed.get()) role = documents.empty() ? nullptr : documents.back().get();
}

}  // namespace

void Engine::closeDataDocument(const DataDocument& document) {
    closeDocument(dataDocuments_, document, activeData_, "data");
}

void Engine::closeOutputDocument(const OutputDocument& document) {
    closeDocument(outputDocuments_, document, designatedOutput_, "output");
}

}  // namespace host::engine
