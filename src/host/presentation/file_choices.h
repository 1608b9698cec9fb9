// What the host's File menu decides before and after its dialogs, once for every toolkit: the
// folder a dialog starts in, the name that Save As suggests, which files open as output, and the
// document that a file is already open as. Paths are UTF-8; "\" and "/" both separate folders.
#pragma once

#include "host/engine/engine.h"

#include <string>
#include <string_view>
#include <vector>

namespace host::presentation {

// A file dialog's caption and its filters, the first one chosen at the start.
struct FileFilter {
    const char* description;  // "Output documents"
    const char* patterns;     // "*.kno", several separated by spaces
};
struct FileDialogTexts {
    const char* title;
    std::vector<FileFilter> filters;
};
const FileDialogTexts& saveOutputDialog();
const FileDialogTexts& openOutputDialog();
const FileDialogTexts& openDataDialog();

// A name chosen in Save As without an extension gets the one the host opens by.
std::string withOutputExtension(std::string_view path);

// The folder of a path, without its last separator ("/" stays "/"); empty for a bare name.
std::string folderOf(std::string_view path);

// Where Open and Save As start: the document's own folder, else the last folder that a person
// chose a file in, else the home folder. `documentPath` and `lastFolder` may be empty.
std::string dialogStartFolder(std::string_view documentPath, std::string_view lastFolder, std::string_view home);

// What Save As suggests: the document's file, or its name with ".kno" in the start folder.
std::string suggestedSavePath(const engine::OutputDocument& document, std::string_view documentName,
                              std::string_view lastFolder, std::string_view home);

// A file that opens as an output document (a .kno, in any case); any other opens as data.
bool opensAsOutput(std::string_view path);

// The open output document of that file, or nullptr: opening it again shows that document.
engine::OutputDocument* openOutputDocumentOf(const engine::Engine& engine, std::string_view path);

}  // namespace host::presentation
