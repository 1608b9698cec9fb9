/*
 * Plays a host application for tests: its objects write each operation to the host's record and
 * answer from plain members that tests can prepare. Operations pass through RecordingHost::call,
 * which stores the line and then raises the error if failOn has planned one for that name. Since
 * the objects call it before doing their work, a planned failure is recorded but changes nothing
 * else. CreateObject hands out the application, which leads to documents, their items and the
 * pivot tables inside.
 */
#include "support/recording_host.h"

namespace support {
namespace {

// Item types of the correlations output besides the pivot table; the codes are the recording
// host's own.
constexpr std::int32_t itemTypeLog = 1;
constexpr std::int32_t itemTypeTitle = 2;
constexpr std::int32_t itemTypeNotes = 3;

std::string number(std::int32_t value) { return std::to_string(value); }

}  // namespace

void RecordedObject::call(const std::string& operation, const std::string& arguments) {
    host_.call(name_, operation, arguments);
}

std::int32_t RecordedDataCells::RowCount() {
    call("RowCount");
    return rows_;
}

std::int32_t RecordedDataCells::ColumnCount() {
    call("ColumnCount");
    return columns_;
}

void RecordedDataCells::SetCellHidden(std::int32_t row, std::int32_t column, bool hidden) {
    call("SetCellHidden", number(row) + ", " + number(column) + ", " + flagText(hidden));
    // Holds just the cells hidden at the moment, since showing a cell removes it. Row and column
    // are not checked against the table's size.
    if (hidden)
        hidden_.emplace(row, column);
    else
        hidden_.erase({row, column});
}

RecordedPivotTable::RecordedPivotTable(RecordingHost& host, std::int32_t rows, std::int32_t columns)
    : RecordedObject(host, "PivotTable"), cells_(std::make_shared<RecordedDataCells>(host, rows, columns)) {}

ObjectRef<common::DataCells> RecordedPivotTable::GetDataCells() {
    call("GetDataCells");
    // Each call hands out the same cells, so what one caller hides is still hidden for the next.
    return ObjectRef<common::DataCells>(cells_);
}

RecordedItem::RecordedItem(RecordingHost& host, std::int32_t type, Text label,
                           std::shared_ptr<runtime::Object> activated)
    : RecordedObject(host, "OutputItem"), type_(type), label_(std::move(label)),
      editor_(std::move(activated)) {}

std::int32_t RecordedItem::ItemType() {
    call("ItemType");
    return type_;
}

Text RecordedItem::Label() {
    call("Label");
    return label_;
}

void RecordedItem::SetSelected(bool selected) {
    call("SetSelected", flagText(selected));
    selected_ = selected;
}

ObjectRef<runtime::Object> RecordedItem::Activate() {
    call("Activate");
    // Reached only when call() did not raise, so an activation that was made to fail does not
    // count as active.
    activated_ = true;
    return ObjectRef<runtime::Object>(editor_);
}

void RecordedItem::Deactivate() {
    call("Deactivate");
    activated_ = false;
}

std::int32_t RecordedItems::Count() {
    call("Count");
    return static_cast<std::int32_t>(items_.size());
}

ObjectRef<common::OutputItem> RecordedItems::GetItem(std::int32_t index) {
    call("GetItem", number(index));
    // Indexes start at 0: with 4 items, 3 is the last valid one and 4 raises. The request is
    // already in the record by then, and the test for negative values must come before the cast to
    // size_t.
    if (index < 0 || index >= static_cast<std::int32_t>(items_.size()))
        runtime::raise(runtime::ErrorCode::HostOutOfRange);
    return ObjectRef<common::OutputItem>(items_[static_cast<std::size_t>(index)]);
}


void RecordedOutputDocument::SetMarked(bool value) {
    call("SetMarked", flagText(value));
    marked = value;
}

ObjectRef<common::OutputItems> RecordedOutputDocument::Items() {
    call("Items");
    return ObjectRef<common::OutputItems>(std::make_shared<RecordedItems>(host_, items_));
}

void RecordedOutputDocument::append(std::shared_ptr<RecordedItem> item) {
    // The size before push_back is the new item's index, and the index must be set before the move
    // empties the pointer.
    item->setIndex(static_cast<std::int32_t>(items_.size()));
    items_.push_back(std::move(item));
}

void RecordedOutputDocument::replaceItem(std::size_t index, std::shared_ptr<RecordedItem> item) {
    item->setIndex(static_cast<std::int32_t>(index));
    // at() throws for an index past the end, so this replaces existing items and never grows the
    // list.
    items_.at(index) = std::move(item);
}

ObjectRef<common::DataDocument> RecordedApplication::OpenDataFile(const Text& path) {
    call("OpenDataFile", runtime::toUtf8(path));
    // Any path gives a document here, whereas OpenOutputFile raises for a path that addOutputFile
    // has not registered.
    auto document = std::make_shared<RecordedDataDocument>(host_, path);
    host_.dataDocuments.push_back(document);
    return ObjectRef<common::DataDocument>(document);
}

ObjectRef<common::OutputDocument> RecordedApplication::NewOutputDocument() {
    call("NewOutputDocument");
    auto document = std::make_shared<RecordedOutputDocument>(host_, "OutputDocument");
    host_.outputDocuments.push_back(document);
    // Remembered for the default command handler, which puts its output there. Documents opened
    // from a file do not change it.
    host_.lastNewOutputDocument = document;
    return ObjectRef<common::OutputDocument>(document);
}

ObjectRef<common::OutputDocument> RecordedApplication::OpenOutputFile(const Text& path) {
    call("OpenOutputFile", runtime::toUtf8(path));
    return ObjectRef<common::OutputDocument>(host_.openOutputFile(path));
}

void RecordedApplication::RunCommands(const Text& commands, bool wait) {
    // The wait flag goes into the record and has no other effect here; the commands are handed on
    // in both cases.
    call("RunCommands", runtime::toUtf8(commands) + ", " + flagText(wait));
    host_.runCommands(commands);
}

void RecordedApplication::ShutDown() { call("ShutDown"); }

RecordingHost::RecordingHost(Lines* timeline)
    : application(std::make_shared<RecordedApplication>(*this)), timeline_(timeline),
      runCommands_([](RecordingHost& host, const Text&) {
          // By default any command text produces the correlations output in the newest document
          // from NewOutputDocument; before there is one, nothing happens.
          if (host.lastNewOutputDocument) host.appendCorrelationsOutput(*host.lastNewOutputDocument);
      }) {}

runtime::ObjectRef<runtime::Object> RecordingHost::CreateObject(const Text& progId) {
    // The empty object name makes the line start with CreateObject itself, and failOn needs that
    // bare name too. The progId is only recorded: every value gets the same application.
    call({}, "CreateObject", runtime::toUtf8(progId));
    return runtime::ObjectRef<runtime::Object>(application);
}

void RecordingHost::failOn(const std::string& call, runtime::ErrorCode error, int times) {
    // The key is the name without arguments, such as PivotTable.GetDataCells. A second plan for
    // the same name replaces the first along with its remaining count.
    failures_[call] = Failure{error, times};
}

void RecordingHost::addOutputFile(const Text& path, std::function<void(RecordedOutputDocument&)> fill) {
    outputFiles_[path] = std::move(fill);
}

std::shared_ptr<RecordedOutputDocument> RecordingHost::openOutputFile(const Text& path) {
    const auto file = outputFiles_.find(path);
    if (file == outputFiles_.end()) runtime::raise(runtime::ErrorCode::HostBadPath, path);
    auto document = std::make_shared<RecordedOutputDocument>(*this, "OutputDocument(" + runtime::toUtf8(path) + ")");
    // Runs on every opening, so each one gets a new, freshly filled document. The document joins
    // outputDocuments only after the filling has succeeded.
    file->second(*document);
    outputDocuments.push_back(document);
    return document;
}

std::shared_ptr<RecordedItem> RecordingHost::item(std::int32_t type, const Text& label) {
    return std::make_shared<RecordedItem>(*this, type, label, std::make_shared<RecordedEditor>());
}

std::shared_ptr<RecordedItem> RecordingHost::pivotTableItem(const Text& label, std::int32_t rows,
                                                            std::int32_t columns) {
    return std::make_shared<RecordedItem>(*this, common::itemTypePivotTable, label,
                                          std::make_shared<RecordedPivotTable>(*this, rows, columns));
}

// In an empty document the table lands at index 3. Title and table share the label Correlations,
// so only the item type tells them apart.
void RecordingHost::appendCorrelationsOutput(RecordedOutputDocument& document) {
    document.append(item(itemTypeLog, u"Log"));
    document.append(item(itemTypeTitle, u"Correlations"));
    document.append(item(itemTypeNotes, u"Notes"));
    document.append(pivotTableItem(u"Correlations", 21, 7));
}

void RecordingHost::call(const std::string& object, const std::string& operation, const std::string& arguments) {
    const std::string name = object.empty() ? operation : object + '.' + operation;
    const std::string line = name + '(' + arguments + ')';
    if (timeline_ != nullptr) timeline_->push_back(line);
    // Both records get the line before the failure is looked up, so a failing call shows in them
    // as well.
    log_.push_back(line);
    const auto failure = failures_.find(name);
    // A count of 0 means the plan is used up, and a negative count is never lowered, so it fails
    // every time. With times 2, the first two calls raise and the third passes.
    if (failure == failures_.end() || failure->second.remaining == 0) return;
    if (failure->second.remaining > 0) --failure->second.remaining;
    runtime::raise(failure->second.error);
}

}  // namespace support
