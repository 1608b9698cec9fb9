#include "support/recording_host.h"

namespace support {
namespace {

// Item types of the correlations output besides the pivot table; the codes are the recording
// host's own.
constexpr std::int32_t itemTypeLog = 1;
constexpr std::int32_t itemTypeTitle = 2;
constexpr std::int32_t itemTypeNotes = 3;

QString number(std::int32_t value) { return QString::number(value); }

}  // namespace

void RecordedObject::call(const QString& operation, const QString& arguments) {
    host_.call(name_, operation, arguments);
}

std::int32_t RecordedDataCells::RowCount() {
    call(QStringLiteral("RowCount"));
    return rows_;
}

std::int32_t RecordedDataCells::ColumnCount() {
    call(QStringLiteral("ColumnCount"));
    return columns_;
}

void RecordedDataCells::SetCellHidden(std::int32_t row, std::int32_t column, bool hidden) {
    call(QStringLiteral("SetCellHidden"), number(row) + QStringLiteral(", ") + number(column) + QStringLiteral(", ") +
                                              flagText(hidden));
    if (hidden)
        hidden_.emplace(row, column);
    else
        hidden_.erase({row, column});
}

RecordedPivotTable::RecordedPivotTable(RecordingHost& host, std::int32_t rows, std::int32_t columns)
    : RecordedObject(host, QStringLiteral("PivotTable")), cells_(std::make_shared<RecordedDataCells>(host, rows, columns)) {}

ObjectRef<common::DataCells> RecordedPivotTable::GetDataCells() {
    call(QStringLiteral("GetDataCells"));
    return ObjectRef<common::DataCells>(cells_);
}

RecordedItem::RecordedItem(RecordingHost& host, std::int32_t type, QString label,
                           std::shared_ptr<runtime::Object> activated)
    : RecordedObject(host, QStringLiteral("OutputItem")), type_(type), label_(std::move(label)),
      editor_(std::move(activated)) {}

std::int32_t RecordedItem::ItemType() {
    call(QStringLiteral("ItemType"));
    return type_;
}

QString RecordedItem::Label() {
    call(QStringLiteral("Label"));
    return label_;
}

void RecordedItem::SetSelected(bool selected) {
    call(QStringLiteral("SetSelected"), flagText(selected));
    selected_ = selected;
}

ObjectRef<runtime::Object> RecordedItem::Activate() {
    call(QStringLiteral("Activate"));
    activated_ = true;
    return ObjectRef<runtime::Object>(editor_);
}

void RecordedItem::Deactivate() {
    call(QStringLiteral("Deactivate"));
    activated_ = false;
}

std::int32_t RecordedItems::Count() {
    call(QStringLiteral("Count"));
    return static_cast<std::int32_t>(items_.size());
}

ObjectRef<common::OutputItem> RecordedItems::GetItem(std::int32_t index) {
    call(QStringLiteral("GetItem"), number(index));
    if (index < 0 || index >= static_cast<std::int32_t>(items_.size())) runtime::raise(runtime::ErrorCode::HostOutOfRange);
    return ObjectRef<common::OutputItem>(items_[static_cast<std::size_t>(index)]);
}


void RecordedOutputDocument::SetMarked(bool value) {
    call(QStringLiteral("SetMarked"), flagText(value));
    marked = value;
}

ObjectRef<common::OutputItems> RecordedOutputDocument::Items() {
    call(QStringLiteral("Items"));
    return ObjectRef<common::OutputItems>(std::make_shared<RecordedItems>(host_, items_));
}

void RecordedOutputDocument::append(std::shared_ptr<RecordedItem> item) {
    item->setIndex(static_cast<std::int32_t>(items_.size()));
    items_.push_back(std::move(item));
}

void RecordedOutputDocument::replaceItem(std::size_t index, std::shared_ptr<RecordedItem> item) {
    item->setIndex(static_cast<std::int32_t>(index));
    items_.at(index) = std::move(item);
}

ObjectRef<common::DataDocument> RecordedApplication::OpenDataFile(const QString& path) {
    call(QStringLiteral("OpenDataFile"), path);
    auto document = std::make_shared<RecordedDataDocument>(host_, path);
    host_.dataDocuments.push_back(document);
    return ObjectRef<common::DataDocument>(document);
}

ObjectRef<common::OutputDocument> RecordedApplication::NewOutputDocument() {
    call(QStringLiteral("NewOutputDocument"));
    auto document = std::make_shared<RecordedOutputDocument>(host_, QStringLiteral("OutputDocument"));
    host_.outputDocuments.push_back(document);
    host_.lastNewOutputDocument = document;
    return ObjectRef<common::OutputDocument>(document);
}

ObjectRef<common::OutputDocument> RecordedApplication::OpenOutputFile(const QString& path) {
    call(QStringLiteral("OpenOutputFile"), path);
    return ObjectRef<common::OutputDocument>(host_.openOutputFile(path));
}

void RecordedApplication::RunCommands(const QString& commands, bool wait) {
    call(QStringLiteral("RunCommands"), commands + QStringLiteral(", ") + flagText(wait));
    host_.runCommands(commands);
}

void RecordedApplication::ShutDown() { call(QStringLiteral("ShutDown")); }

RecordingHost::RecordingHost()
    : application(std::make_shared<RecordedApplication>(*this)),
      runCommands_([](RecordingHost& host, const QString&) {
          if (host.lastNewOutputDocument) host.appendCorrelationsOutput(*host.lastNewOutputDocument);
      }) {}

runtime::ObjectRef<runtime::Object> RecordingHost::CreateObject(const QString& progId) {
    call({}, QStringLiteral("CreateObject"), progId);
    return runtime::ObjectRef<runtime::Object>(application);
}

void RecordingHost::failOn(const QString& call, runtime::ErrorCode error, int times) {
    failures_[call] = Failure{error, times};
}

void RecordingHost::addOutputFile(const QString& path, std::function<void(RecordedOutputDocument&)> fill) {
    outputFiles_[path] = std::move(fill);
}

std::shared_ptr<RecordedOutputDocument> RecordingHost::openOutputFile(const QString& path) {
    const auto file = outputFiles_.find(path);
    if (file == outputFiles_.end()) runtime::raise(runtime::ErrorCode::HostBadPath, path);
    auto document = std::make_shared<RecordedOutputDocument>(*this, QStringLiteral("OutputDocument(%1)").arg(path));
    file->second(*document);
    outputDocuments.push_back(document);
    return document;
}

std::shared_ptr<RecordedItem> RecordingHost::item(std::int32_t type, const QString& label) {
    return std::make_shared<RecordedItem>(*this, type, label, std::make_shared<RecordedEditor>());
}

std::shared_ptr<RecordedItem> RecordingHost::pivotTableItem(const QString& label, std::int32_t rows,
                                                            std::int32_t columns) {
    return std::make_shared<RecordedItem>(*this, common::itemTypePivotTable, label,
                                          std::make_shared<RecordedPivotTable>(*this, rows, columns));
}

void RecordingHost::appendCorrelationsOutput(RecordedOutputDocument& document) {
    document.append(item(itemTypeLog, QStringLiteral("Log")));
    document.append(item(itemTypeTitle, QStringLiteral("Correlations")));
    document.append(item(itemTypeNotes, QStringLiteral("Notes")));
    document.append(pivotTableItem(QStringLiteral("Correlations"), 21, 7));
}

void RecordingHost::call(const QString& object, const QString& operation, const QString& arguments) {
    const QString name = object.isEmpty() ? operation : object + QLatin1Char('.') + operation;
    log_.append(name + QLatin1Char('(') + arguments + QLatin1Char(')'));
    const auto failure = failures_.find(name);
    if (failure == failures_.end() || failure->second.remaining == 0) return;
    if (failure->second.remaining > 0) --failure->second.remaining;
    runtime::raise(failure->second.error);
}

}  // namespace support
