// The recording host, for tests: implements every host object that the applets use, records each
// call in order as one line of text ("HostApplication.OpenDataFile(C:\STATS\bank.sav)",
// "DataDocument.SetLeft(473)", "OutputItem#3.Label()"), gives the objects that a test sets up and
// fails any call a test names with a given error. A failing call is recorded too: it was made.
#pragma once

#include "common/host.h"
#include "platform/automation.h"
#include "runtime/errors.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace support {

using runtime::ObjectRef;

class RecordingHost;

// How the log writes a flag.
inline QString flagText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

class RecordedObject {
public:
    RecordedObject(RecordingHost& host, QString name) : host_(host), name_(std::move(name)) {}
    const QString& name() const { return name_; }

protected:
    void call(const QString& operation, const QString& arguments = {});

    RecordingHost& host_;
    QString name_;
};

class RecordedDataCells : public common::DataCells, public RecordedObject {
public:
    RecordedDataCells(RecordingHost& host, std::int32_t rows, std::int32_t columns)
        : RecordedObject(host, QStringLiteral("DataCells")), rows_(rows), columns_(columns) {}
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
    RecordedItem(RecordingHost& host, std::int32_t type, QString label, std::shared_ptr<runtime::Object> activated);
    std::int32_t ItemType() override;
    QString Label() override;
    void SetSelected(bool selected) override;
    ObjectRef<runtime::Object> Activate() override;
    void Deactivate() override;

    void setIndex(std::int32_t index) { name_ = QStringLiteral("OutputItem#%1").arg(index); }
    bool selected() const { return selected_; }
    bool activated() const { return activated_; }
    // The table that Activate gives, for a pivot table.
    RecordedPivotTable* pivotTable() const { return dynamic_cast<RecordedPivotTable*>(editor_.get()); }

private:
    std::int32_t type_;
    QString label_;
    std::shared_ptr<runtime::Object> editor_;
    bool selected_ = false;
    bool activated_ = false;
};

class RecordedItems : public common::OutputItems, public RecordedObject {
public:
    RecordedItems(RecordingHost& host, std::vector<std::shared_ptr<RecordedItem>>& items)
        : RecordedObject(host, QStringLiteral("OutputItems")), items_(items) {}
    std::int32_t Count() override;
    ObjectRef<common::OutputItem> GetItem(std::int32_t index) override;

private:
    std::vector<std::shared_ptr<RecordedItem>>& items_;
};

// The window settings that data and output documents share, recorded and kept.
template <class Interface>
class RecordedDocument : public Interface, public RecordedObject {
public:
    RecordedDocument(RecordingHost& host, QString name) : RecordedObject(host, std::move(name)) {}
    void SetWindowState(std::int32_t state) override { set(QStringLiteral("SetWindowState"), windowState, state); }
    void SetLeft(std::int32_t pixels) override { set(QStringLiteral("SetLeft"), left, pixels); }
    void SetTop(std::int32_t pixels) override { set(QStringLiteral("SetTop"), top, pixels); }
    void SetWidth(std::int32_t pixels) override { set(QStringLiteral("SetWidth"), width, pixels); }
    void SetHeight(std::int32_t pixels) override { set(QStringLiteral("SetHeight"), height, pixels); }
    void SetVisible(bool value) override {
        call(QStringLiteral("SetVisible"), flagText(value));
        visible = value;
    }

    std::int32_t windowState = 0, left = -1, top = -1, width = -1, height = -1;
    bool visible = false;

private:
    void set(const QString& operation, std::int32_t& setting, std::int32_t value) {
        call(operation, QString::number(value));
        setting = value;
    }
};

class RecordedDataDocument : public RecordedDocument<common::DataDocument> {
public:
    RecordedDataDocument(RecordingHost& host, QString path)
        : RecordedDocument(host, QStringLiteral("DataDocument")), path(std::move(path)) {}

    QString path;
};

class RecordedOutputDocument : public RecordedDocument<common::OutputDocument> {
public:
    RecordedOutputDocument(RecordingHost& host, QString name) : RecordedDocument(host, std::move(name)) {}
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
    explicit RecordedApplication(RecordingHost& host) : RecordedObject(host, QStringLiteral("HostApplication")) {}
    ObjectRef<common::DataDocument> OpenDataFile(const QString& path) override;
    ObjectRef<common::OutputDocument> NewOutputDocument() override;
    ObjectRef<common::OutputDocument> OpenOutputFile(const QString& path) override;
    void RunCommands(const QString& commands, bool wait) override;
    void ShutDown() override;
};

class RecordingHost : public platform::Automation {
public:
    RecordingHost();

    // platform::Automation: records "CreateObject(<ProgID>)" and gives the application.
    runtime::ObjectRef<runtime::Object> CreateObject(const QString& progId) override;

    // Every call in order.
    const QStringList& log() const { return log_; }
    void clearLog() { log_.clear(); }

    // Fails the calls named "<object>.<operation>" (for example "HostApplication.RunCommands",
    // "OutputItem#2.Label", or "CreateObject") with the error, the next `times` calls or all.
    void failOn(const QString& call, runtime::ErrorCode error = runtime::ErrorCode::HostFailed, int times = -1);

    // An output file that OpenOutputFile can open; a path not added is refused (HostBadPath).
    // Each opening gives a new document named "OutputDocument(<path>)" holding these items.
    void addOutputFile(const QString& path, std::function<void(RecordedOutputDocument&)> fill);

    // What RunCommands does; the default adds the correlations output (a log, a title, a notes
    // item and a "Correlations" pivot table of 21 x 7 cells) to the last new output document.
    void onRunCommands(std::function<void(RecordingHost&, const QString&)> run) { runCommands_ = std::move(run); }

    // Items for a test's documents.
    std::shared_ptr<RecordedItem> item(std::int32_t type, const QString& label);
    std::shared_ptr<RecordedItem> pivotTableItem(const QString& label, std::int32_t rows, std::int32_t columns);
    void appendCorrelationsOutput(RecordedOutputDocument& document);

    std::shared_ptr<RecordedApplication> application;
    std::vector<std::shared_ptr<RecordedDataDocument>> dataDocuments;
    std::vector<std::shared_ptr<RecordedOutputDocument>> outputDocuments;  // new and opened, in order
    std::shared_ptr<RecordedOutputDocument> lastNewOutputDocument;

    // For the recorded objects.
    void call(const QString& object, const QString& operation, const QString& arguments);
    void runCommands(const QString& commands) { runCommands_(*this, commands); }
    std::shared_ptr<RecordedOutputDocument> openOutputFile(const QString& path);

private:
    struct Failure {
        runtime::ErrorCode error;
        int remaining;
    };
    QStringList log_;
    std::map<QString, Failure> failures_;
    std::map<QString, std::function<void(RecordedOutputDocument&)>> outputFiles_;
    std::function<void(RecordingHost&, const QString&)> runCommands_;
};


}  // namespace support
