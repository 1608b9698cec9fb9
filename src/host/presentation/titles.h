// What the host's windows and their dialogs say, decided once for every toolkit: the windows'
// titles with their marks, the names of documents, the close question, and the messages of a
// failed open or save. Texts are UTF-8, as the engine keeps them; each backend converts them.
//
//   "Employee data.sav - Kestrum Data"
//   "Output1* (Designated) - Kestrum Output"   unsaved output, and the designated document
#pragma once

#include "host/engine/engine.h"

#include <exception>
#include <string>
#include <string_view>

namespace host::presentation {

// A file's name without its folders, which may be separated by "\" or "/".
std::string fileNameOf(std::string_view path);

// Numbers the output documents that have no file yet ("Output<n>"), from 1 in the order they
// were made, never giving a number twice.
class OutputNumbers {
public:
    // The number of a document just made or opened: 0 for one opened from a file.
    int numberFor(const engine::OutputDocument& document);

private:
    int next_ = 1;
};

// The document's name in its title: its file's name, or "Output<number>" for one never saved.
std::string outputDocumentName(const engine::OutputDocument& document, int number);
std::string outputWindowTitle(std::string_view documentName, bool unsaved, bool designated);
std::string dataWindowTitle(const engine::DataDocument& document);

// The question before a person closes a document with unsaved output, and its buttons; an "&"
// marks a button's access key.
struct CloseQuestion {
    std::string title;
    std::string question;
    std::string consequence;
    std::string save, discard, cancel;
};
CloseQuestion closeQuestion(std::string_view documentName);

// The message for a person when opening a file or saving a document failed: the error's own
// description, where a failed save says that it could not save.
std::string openErrorMessage(const std::exception& error);
std::string saveErrorMessage(const std::exception& error);

}  // namespace host::presentation
