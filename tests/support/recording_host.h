// The recording host, for tests: implements every host object that the applets use, records each
// call in order as one line of text ("HostApplication.OpenDataFile(C:\STATS\bank.sav)",
// "DataDocument.SetLeft(473)", "OutputItem#3.Label()"), gives the objects that a test sets up and
// fails any call a test names with a given error. A failing call is recorded too: it was made.
// Given a shared timeline, it writes each line into it as well, interleaved with the other backends'.
#pragma once

#include "common/host.h"
#include "platform/automation.h"
#include "runtime/errors.h"
#include "support/lines.h"
#include "support/text_printing.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

namespace support {

using runtime::ObjectRef;
using runtime::Text;

class RecordingHost;

// How the log writes a flag.
inline std::string flagText(bool value) { return value ? "True" : "False"; }

class RecordedObject {
public:
    RecordedObject(RecordingHost& host, std::string name) : host_(host), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

protected:
    void call(const std::string& operation, const std::string& arguments = {});

    RecordingHost& host_;
    std::string name_;
};

class RecordedDataCells : public common::DataCells, public RecordedObject {
public:
    RecordedDataCells(RecordingHost& host, std::int32_t rows, std::int32_t columns)
        : RecordedObject(host, "DataCells"), rows_(rows), columns_(columns) {}
    std::int32_t RowCount() override;
    std::int32_t ColumnCount() override;
    void SetCellHidden(std::int32_t row, std::int32_t column, bool hidden) override;

    const std::set<std::pair<std::int32_t, std::int32_t>>& hiddenCells() const { return hidden_; }

private:
    std::int32_t rows_;
    std::int32_t columns_;
    std::set<std::pair<std::int32_t, std::int32_t>> hidden_;
};

class RecordedPivotTable : public common::PivotTable, public RecordedObject {
public:
    RecordedPivotTable(RecordingHost& host, std::int32_t rows, std::int32_t columns);
    ObjectRef<common::DataCells> GetDataCells() override;
    RecordedDataCells& cells() { return *cells_; }

private:
    std::shared_ptr<RecordedDataCells> cells_;
};

// Something that Activate gives for an item that is no pivot table.
class RecordedEditor : public runtime::Object {};

class RecordedItem : public common::OutputItem, public RecordedObject {
public:
    RecordedItem(RecordingHost& host, std::int32_t type, Text label, std::shared_ptr<runtime::Object> activated);
    std::int32_t ItemType() override;
    Text Label() override;
    void SetSelected(bool selected) override;
    ObjectRef<runtime::Object> Activate() override;
    void Deactivate() override;

    void setIndex(std::int32_t index) { name_ = "OutputItem#" + std::to_string(index); }
    bool selected() const { return selected_; }
    bool activated() const { return activated_; }
    // The table that Activate gives, for a pivot table.
    RecordedPivotTable* pivotTable() const { return dynamic_cast<RecordedPivotTable*>(editor_.get()); }

private:
    std::int32_t type_;
    Text label_;
    std::shared_ptr<runtime::Object> editor_;
    bool selected_ = false;
    bool activated_ = false;
};

class RecordedItems : public common::OutputItems, public RecordedObject {
public:
    RecordedItems(RecordingHost& host, std::vector<std::shared_ptr<RecordedItem>>& items)
        : RecordedObject(host, "OutputItems"), items_(items) {}
    std::int32_t Count() override;
    ObjectRef<common::OutputItem> GetItem(std::int32_t index) override;

private:
    std::vector<std::shared_ptr<RecordedItem>>& items_;
};

// The window settings that data and output documents share, recorded and kept.
template <class Interface>
class RecordedDocument : public Interface, public RecordedObject {
public:
    RecordedDocument(RecordingHost& host, std::string name) : RecordedObject(host, std::move(name)) {}
    void SetWindowState(std::int32_t state) override { set("SetWindowState", windowState, state); }
    void SetLeft(std::int32_t pixels) override { set("SetLeft", left, pixels); }
    void SetTop(std::int32_t pixels) override { set("SetTop", top, pixels); }
    void SetWidth(std::int32_t pixels) override { set("SetWidth", width, pixels); }
    void SetHeight(std::int32_t pixels) override { set("SetHeight", height, pixels); }
    void SetVisible(bool value) override {
        call("SetVisible", flagText(value));
        visible = value;
    }

    std::int32_t windowState = 0, left = -1, top = -1, width = -1, height = -1;
    bool visible = false;

private:
    void set(const std::string& operation, std::int32_t& setting, std::int32_t value) {
        call(operation, std::to_string(value));
        setting = value;
    }
};

class RecordedDataDocument : public RecordedDocument<common::DataDocument> {
public:
    RecordedDataDocument(RecordingHost& host, Text path)
        : RecordedDocument(host, "DataDocument"), path(std::move(path)) {}

    Text path;
};

class RecordedOutputDocument : public RecordedDocument<common::OutputDocument> {
public:
    RecordedOutputDocument(RecordingHost& host, std::string name) : RecordedDocument(host, std::move(name)) {}
    void SetMarked(bool marked) override;
    ObjectRef<common::OutputItems> Items() override;

    void append(std::shared_ptr<RecordedItem> item);
    // As if the user changed the document in the host.
    void replaceItem(std::size_t index, std::shared_ptr<RecordedItem> item);
    void clearItems() { items_.clear(); }
    const std::vector<std::shared_ptr<RecordedItem>>& items() const { return items_; }

    bool marked = false;

private:
    std::vector<std::shared_ptr<RecordedItem>> items_;
};

class RecordedApplication : public common::HostApplication, public RecordedObject {
public:
    explicit RecordedApplication(RecordingHost& host) : RecordedObject(host, "HostApplication") {}
    ObjectRef<common::DataDocument> OpenDataFile(const Text& path) override;
    ObjectRef<common::OutputDocument> NewOutputDocument() override;
    ObjectRef<common::OutputDocument> OpenOutputFile(const Text& path) override;
    void RunCommands(const Text& commands, bool wait) override;
    void ShutDown() override;
};

class RecordingHost : public platform::Automation {
public:
    // `timeline`, when given, receives every line of log() too, and must outlive the host.
    explicit RecordingHost(Lines* timeline = nullptr);

    // platform::Automation: records "CreateObject(<ProgID>)" and gives the application.
    runtime::ObjectRef<runtime::Object> CreateObject(const Text& progId) override;

    // Every call in order. Clearing it leaves the timeline as it is.
    const Lines& log() const { return log_; }
    void clearLog() { log_.clear(); }

    // Fails the calls named "<object>.<operation>" (for example "HostApplication.RunCommands",
    // "OutputItem#2.Label", or "CreateObject") with the error, the next `times` calls or all.
    void failOn(const std::string& call, runtime::ErrorCode error = runtime::ErrorCode::HostFailed, int times = -1);

    // An output file that OpenOutputFile can open; a path not added is refused (HostBadPath).
    // Each opening gives a new document named "OutputDocument(<path>)" holding these items.
    void addOutputFile(const Text& path, std::function<void(RecordedOutputDocument&)> fill);

    // What RunCommands does; the default adds the correlations output (a log, a title, a notes
    // item and a "Correlations" pivot table of 21 x 7 cells) to the last new output document.
    void onRunCommands(std::function<void(RecordingHost&, const Text&)> run) { runCommands_ = std::move(run); }

    // Items for a test's documents.
    std::shared_ptr<RecordedItem> item(std::int32_t type, const Text& label);
    std::shared_ptr<RecordedItem> pivotTableItem(const Text& label, std::int32_t rows, std::int32_t columns);
    void appendCorrelationsOutput(RecordedOutputDocument& document);

    std::shared_ptr<RecordedApplication> application;
    std::vector<std::shared_ptr<RecordedDataDocument>> dataDocuments;
    std::vector<std::shared_ptr<RecordedOutputDocument>> outputDocuments;  // new and opened, in order
    std::shared_ptr<RecordedOutputDocument> lastNewOutputDocument;

    // The last document of a kind that the host made; when there is none yet, a failure and null.
    RecordedDataDocument* lastDataDocument(std::source_location caller = std::source_location::current()) const {
        return lastOf(dataDocuments, "a data document", caller).get();
    }
    RecordedOutputDocument* lastOutputDocument(std::source_location caller = std::source_location::current()) const {
        return lastOf(outputDocuments, "an output document", caller).get();
    }

    // For the recorded objects.
    void call(const std::string& object, const std::string& operation, const std::string& arguments);
    void runCommands(const Text& commands) { runCommands_(*this, commands); }
    std::shared_ptr<RecordedOutputDocument> openOutputFile(const Text& path);

private:
    struct Failure {
        runtime::ErrorCode error;
        int remaining;
    };
    Lines* timeline_;
    Lines log_;
    std::map<std::string, Failure> failures_;
    std::map<Text, std::function<void(RecordedOutputDocument&)>> outputFiles_;
    std::function<void(RecordingHost&, const Text&)> runCommands_;
};


}  // namespace support
