/*
 * Builds the texts that people read in windows and message boxes from document paths, numbers and
 * caught exceptions. A document's name comes first, from its path or its number, and the title
 * functions append marks and a suffix to it. Error messages start from the exception's
 * description, and a failed save is reworded where the shared bad-path text would mislead.
 */
#include "host/presentation/titles.h"

#include "runtime/errors.h"

namespace host::presentation {
namespace {

constexpr std::string_view dataSuffix = " - Kestrum Data";
constexpr std::string_view outputSuffix = " - Kestrum Output";
constexpr std::string_view unsavedMark = "*";
constexpr std::string_view designatedMark = " (Designated)";
constexpr std::string_view newOutputName = "Output";

constexpr std::string_view cannotSave = "The host cannot save the file";

std::string descriptionOf(const std::exception& error) {
    if (const auto* runtimeError = dynamic_cast<const runtime::RuntimeError*>(&error))
        return runtimeError->descriptionUtf8();
    return error.what();
}

}  // namespace

std::string fileNameOf(std::string_view path) {
    const std::size_t lastSeparator = path.find_last_of("\\/");
    return std::string(lastSeparator == std::string_view::npos ? path : path.substr(lastSeparator + 1));
}

// Each call for a document without a path uses up a number, so call it once per document and keep
// the result. New, opened and new again give 1, 0 and 2.
int OutputNumbers::numberFor(const engine::OutputDocument& document) {
    return document.path().empty() ? next_++ : 0;
}

// The path wins over the number, so a numbered document takes its file's name once it has a path.
std::string outputDocumentName(const engine::OutputDocument& document, int number) {
    if (!document.path().empty()) return fileNameOf(document.path());
    return std::string(newOutputName) + std::to_string(number);
}

std::string outputWindowTitle(std::string_view documentName, bool unsaved, bool designated) {
    std::string title(documentName);
    if (unsaved) title += unsavedMark;
    if (designated) title += designatedMark;
    return title += outputSuffix;
}

std::string dataWindowTitle(const engine::DataDocument& document) {
    return fileNameOf(document.path()) += dataSuffix;
}

CloseQuestion closeQuestion(std::string_view documentName) {
    return {"Kestrum", "Save the output in \"" + std::string(documentName) + "\" before closing it?",
            "Unless you save it, the output is lost.", "&Save", "&Discard", "Cancel"};
}

std::string openErrorMessage(const std::exception& error) { return descriptionOf(error); }

// Only the bad-path error is reworded; any other keeps its own description.
std::string saveErrorMessage(const std::exception& error) {
    const auto* runtimeError = dynamic_cast<const runtime::RuntimeError*>(&error);
    const runtime::StandardError& badPath = runtime::standardError(runtime::ErrorCode::HostBadPath);
    if (runtimeError == nullptr || runtimeError->number() != badPath.number) return descriptionOf(error);
    // The table's text for a bad path speaks of opening; the detail after it names the file and
    // the reason, as "cannot save "<path>": <reason>".
    std::string detail = runtimeError->descriptionUtf8();
    const std::string prefix = std::string(badPath.description) + ": ";
    // Without the expected prefix the detail cannot be told from the text about opening, so only
    // the general sentence is shown.
    if (!detail.starts_with(prefix)) return std::string(cannotSave);
    detail.erase(0, prefix.size());
    constexpr std::string_view detailStart = "cannot save ";
    // The repeated words are cut out: a detail of cannot save "a.kno": disk full becomes The host
    // cannot save the file "a.kno": disk full.
    if (detail.starts_with(detailStart)) return std::string(cannotSave) + " " + detail.substr(detailStart.size());
    return std::string(cannotSave) + ": " + detail;
}

}  // namespace host::presentation
