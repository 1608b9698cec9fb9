/*
 * Settles the choices around the file dialogs: fixed captions and filters, the folder and name a
 * dialog starts with, and what becomes of the chosen path. The path helpers work on text alone, so
 * a path need not exist; only the search for an already open document asks the file system.
 */
#include "host/presentation/file_choices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace host::presentation {
namespace {

constexpr std::string_view separators = "\\/";
constexpr std::string_view outputExtension = ".kno";

// Equal text is settled first, because equivalent() reports an error for files that do not exist.
// The file system then matches different spellings and links to one file; an error counts as a
// different file.
bool sameFile(std::string_view one, std::string_view other) {
    if (one == other) return true;
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::path(one), std::filesystem::path(other), error);
    return !error && same;
}

const FileFilter outputFiles{"Output documents", "*.kno"};
const FileFilter allFiles{"All files", "*"};

}  // namespace

const FileDialogTexts& saveOutputDialog() {
    static const FileDialogTexts texts{"Save Output As", {outputFiles, allFiles}};
    return texts;
}

const FileDialogTexts& openOutputDialog() {
    static const FileDialogTexts texts{"Open Output", {outputFiles, allFiles}};
    return texts;
}

const FileDialogTexts& openDataDialog() {
    static const FileDialogTexts texts{"Open Data File", {{"Data files", "*.sav *.csv"}, allFiles}};
    return texts;
}

// Only the part after the last separator is searched, so a dot in a folder's name does not count:
// "v1.2/run" becomes "v1.2/run.kno". "run.txt" stays as it is, while "run." ends in a bare dot and
// becomes "run..kno".
std::string withOutputExtension(std::string_view path) {
    const std::size_t name = path.find_last_of(separators);
    const std::string_view fileName = name == std::string_view::npos ? path : path.substr(name + 1);
    // As a file's suffix: a name that only starts with a dot has none.
    const std::size_t dot = fileName.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < fileName.size()) return std::string(path);
    return std::string(path) + std::string(outputExtension);
}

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
    // An empty folder gets no separator, which would turn the bare name into a path at the root.
    if (!folder.empty() && separators.find(folder.back()) == std::string_view::npos) folder += '/';
    return folder + std::string(documentName) + std::string(outputExtension);
}

bool opensAsOutput(std::string_view path) {
    // Without this check the subtraction below would wrap around for a short path and substr would
    // throw.
    if (path.size() < outputExtension.size()) return false;
    const std::string_view end = path.substr(path.size() - outputExtension.size());
    return std::equal(end.begin(), end.end(), outputExtension.begin(), [](char one, char other) {
        // The cast matters where char is signed: bytes of UTF-8 beyond ASCII would be negative,
        // which tolower does not accept.
        return std::tolower(static_cast<unsigned char>(one)) == other;
    });
}

// Documents without a file are skipped, so new output never matches. The pointer is borrowed from
// the owner that the engine's list holds.
engine::OutputDocument* openOutputDocumentOf(const engine::Engine& engine, std::string_view path) {
    for (const auto& document : engine.outputDocuments())
        if (!document->path().empty() && sameFile(document->path(), path)) return document.get();
    return nullptr;
}

}  // namespace host::presentation
