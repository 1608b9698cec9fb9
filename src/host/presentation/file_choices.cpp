#include "host/presentation/file_choices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace host::presentation {
namespace {

constexpr std::string_view separators = "\\/";
constexpr std::string_view outputExtension = ".kno";

bool sameFile(std::string_view one, std::string_view other) {
    if (one == other) return true;
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::path(one), std::filesystem::path(other), error);
    return !error && same;
}

}  // namespace

std::string folderOf(std::string_view path) {
    const std::size_t last = path.find_last_of(separators);
    if (last == std::string_view::npos) return {};
    return std::string(path.substr(0, last == 0 ? 1 : last));
}

std::string dialogStartFolder(std::string_view documentPath, std::string_view lastFolder, std::string_view home) {
    if (std::string folder = folderOf(documentPath); !folder.empty()) return folder;
    if (!lastFolder.empty()) return std::string(lastFolder);
    return std::string(home);
}

std::string suggestedSavePath(const engine::OutputDocument& document, std::string_view documentName,
                              std::string_view lastFolder, std::string_view home) {
    if (!document.path().empty()) return document.path();
    std::string folder = dialogStartFolder({}, lastFolder, home);
    if (!folder.empty() && separators.find(folder.back()) == std::string_view::npos) folder += '/';
    return folder + std::string(documentName) + std::string(outputExtension);
}

bool opensAsOutput(std::string_view path) {
    if (path.size() < outputExtension.size()) return false;
    const std::string_view end = path.substr(path.size() - outputExtension.size());
    return std::equal(end.begin(), end.end(), outputExtension.begin(), [](char one, char other) {
        return std::tolower(static_cast<unsigned char>(one)) == other;
    });
}

engine::OutputDocument* openOutputDocumentOf(const engine::Engine& engine, std::string_view path) {
    for (const auto& document : engine.outputDocuments())
        if (!document->path().empty() && sameFile(document->path(), path)) return document.get();
    return nullptr;
}

}  // namespace host::presentation
