// The host application's state: its open data documents and output documents, and the running
// of commands. The automation service and the windows wrap this; it knows neither. Paths and
// commands are UTF-8 text.
#pragma once

#include "host/engine/data/data_file.h"
#include "host/engine/documents/output.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host::engine {

class DataDocument {
public:
    DataDocument(std::string path, DataSet data) : path_(std::move(path)), data_(std::move(data)) {}
    const std::string& path() const { return path_; }
    const DataSet& data() const { return data_; }

    WindowPlacement window;

private:
    std::string path_;
    DataSet data_;
};

// Whether a path names its file from the root, so that it means the same file whatever the
// host's own working folder: on Windows a drive path (C:\ or C:/) or a UNC path (\\server\share),
// elsewhere one that starts with "/" or "\". Either platform takes "\" and "/" between folders.
bool isFullPath(std::string_view path);

class Engine {
public:
    // Every path that the engine takes is a full one (isFullPath): HostBadPath for any other,
    // as the caller's working folder is not the host's.

    // Opens a data file; it becomes the active data document that commands run on. The path may
    // use "\" or "/" between folders. HostBadPath or HostFileFormat; nothing is opened then.
    DataDocument& openDataFile(std::string_view path);

    // A new, empty output document; it becomes the designated one that receives command output.
    OutputDocument& newOutputDocument();

    // Opens a .kno file as an output document. It does not become the designated document.
    OutputDocument& openOutputFile(std::string_view path);

    // Runs the commands on the active data document and appends their output to the designated
    // output document, made first when there is none. An error in any command raises
    // HostCommandError before anything runs, so nothing is added then.
    void runCommands(std::string_view commands);

    // Saves the document as a .kno file (atomically, see saveKno); it then has no unsaved changes.
    void saveOutputDocument(OutputDocument& document, std::string_view path);

    // Closes a document; the reference, and any taken from it, is gone then. A closed active or
    // designated document passes that role to the newest of its kind that is left, if any, so
    // that commands still have data to run on and somewhere to put their output. HostNoSuchObject
    // for a document this engine does not hold.
    void closeDataDocument(const DataDocument& document);
    void closeOutputDocument(const OutputDocument& document);

    DataDocument* activeDataDocument() const { return activeData_; }
    OutputDocument* designatedOutputDocument() const { return designatedOutput_; }
    void setDesignatedOutputDocument(OutputDocument& document) { designatedOutput_ = &document; }

    const std::vector<std::unique_ptr<DataDocument>>& dataDocuments() const { return dataDocuments_; }
    const std::vector<std::unique_ptr<OutputDocument>>& outputDocuments() const { return outputDocuments_; }

private:
    std::vector<std::unique_ptr<DataDocument>> dataDocuments_;
    std::vector<std::unique_ptr<OutputDocument>> outputDocuments_;
    DataDocument* activeData_ = nullptr;
    OutputDocument* designatedOutput_ = nullptr;
};

}  // namespace host::engine
