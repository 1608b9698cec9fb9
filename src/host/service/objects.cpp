#include "host/service/objects.h"

#include "host/service/bus_errors.h"
#include "platform/dbus/contract.h"
#include "runtime/errors.h"

#include <string>

namespace host::service {
namespace {

// The window states of the contract: 0 a window never placed (hidden), 1 minimised, 2 normal,
// 3 maximised.
constexpr std::int32_t lowestWindowState = 0;
constexpr std::int32_t highestWindowState = 3;

void checkWindowState(std::int32_t state) {
    if (state < lowestWindowState || state > highestWindowState)
        runtime::raise(runtime::ErrorCode::HostOutOfRange,
                       "there is no window state " + std::to_string(state) + "; the states are 0 hidden, 1 minimised, "
                                                                             "2 normal and 3 maximised");
}

const char* itemTypeName(engine::ItemType type) {
    switch (type) {
        case engine::ItemType::Log: return "log";
        case engine::ItemType::Title: return "title";
        case engine::ItemType::Notes: return "notes";
        case engine::ItemType::Text: return "text";
        case engine::ItemType::PivotTable: return "pivot table";
    }
    return "unknown";
}

}  // namespace

// The application.

ApplicationObject::ApplicationObject(sdbus::IConnection& connection, AutomationService& service)
    : AdaptorInterfaces(connection, platform::dbus::rootPath), service_(service) {
    registerAdaptor();
}

ApplicationObject::~ApplicationObject() { unregisterAdaptor(); }

sdbus::ObjectPath ApplicationObject::OpenDataFile(const std::string& path) {
    return answered([&] { return sdbus::ObjectPath(service_.openDataFile(path)); });
}

sdbus::ObjectPath ApplicationObject::NewOutputDocument() {
    return answered([&] { return sdbus::ObjectPath(service_.newOutputDocument()); });
}

sdbus::ObjectPath ApplicationObject::OpenOutputFile(const std::string& path) {
    return answered([&] { return sdbus::ObjectPath(service_.openOutputFile(path)); });
}

void ApplicationObject::RunCommands(const std::string& commands, const bool& wait) {
    answered([&] { service_.runCommands(commands, wait); });
}

void ApplicationObject::ShowFiles(const std::vector<std::string>& files) {
    answered([&] { service_.showFiles(files); });
}

void ApplicationObject::ShutDown() {
    answered([&] { service_.shutDown(); });
}

// Documents.

template <typename Adaptor, typename Document>
std::int32_t DocumentObject<Adaptor, Document>::WindowState() {
    return document_.window.state;
}
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::WindowState(const std::int32_t& value) {
    answered([&] {
        checkWindowState(value);
        document_.window.state = value;
        service_.observer().windowChanged(document_);
    });
}
template <typename Adaptor, typename Document>
std::int32_t DocumentObject<Adaptor, Document>::Left() {
    return document_.window.left;
}
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::Left(const std::int32_t& value) {
    document_.window.left = value;
    service_.observer().windowChanged(document_);
}
template <typename Adaptor, typename Document>
std::int32_t DocumentObject<Adaptor, Document>::Top() {
    return document_.window.top;
}
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::Top(const std::int32_t& value) {
    document_.window.top = value;
    service_.observer().windowChanged(document_);
}
template <typename Adaptor, typename Document>
std::int32_t DocumentObject<Adaptor, Document>::Width() {
    return document_.window.width;
}
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::Width(const std::int32_t& value) {
    document_.window.width = value;
    service_.observer().windowChanged(document_);
}
template <typename Adaptor, typename Document>
std::int32_t DocumentObject<Adaptor, Document>::Height() {
    return document_.window.height;
}
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::Height(const std::int32_t& value) {
    document_.window.height = value;
    service_.observer().windowChanged(document_);
}
template <typename Adaptor, typename Document>
bool DocumentObject<Adaptor, Document>::Visible() {
    return document_.window.visible;
}
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::Visible(const bool& value) {
    document_.window.visible = value;
    service_.observer().windowChanged(document_);
}
template <typename Adaptor, typename Document>
std::string DocumentObject<Adaptor, Document>::Path() {
    return answered([&] { return document_.path(); });
}

DataDocumentObject::DataDocumentObject(sdbus::IConnection& connection, std::string path,
                                       engine::DataDocument& document, AutomationService& service)
    : DocumentObject(connection, std::move(path), document, service) {
    publish();
}

DataDocumentObject::~DataDocumentObject() { withdraw(); }

OutputDocumentObject::OutputDocumentObject(sdbus::IConnection& connection, std::string path,
                                           engine::OutputDocument& document, engine::Engine& engine,
                                           AutomationService& service)
    : DocumentObject(connection, std::move(path), document, service), engine_(engine) {
    publish();
}

OutputDocumentObject::~OutputDocumentObject() {
    items_.reset();
    withdraw();
}

// Marked is the designation: the one output document that receives the output of commands.
bool OutputDocumentObject::Marked() { return engine_.designatedOutputDocument() == &document_; }

void OutputDocumentObject::Marked(const bool& value) {
    answered([&] {
        if (value) {
            const bool moved = !Marked();
            engine_.setDesignatedOutputDocument(document_);
            if (moved) service_.observer().designationChanged();
        } else if (Marked()) {
            // Once there is an output document one is designated, so that commands always have
            // somewhere to put their output: another document takes the mark, none drops it.
            runtime::raise(runtime::ErrorCode::HostFailed,
                           "the designated output document cannot be unmarked; mark another one instead");
        }
    });
}

sdbus::ObjectPath OutputDocumentObject::Items() {
    return answered([&] {
        if (!items_)
            items_ = std::make_unique<OutputItemsObject>(getObject().getConnection(), getObjectPath() + "/items",
                                                         document_, service_);
        return sdbus::ObjectPath(items_->getObjectPath());
    });
}

void OutputDocumentObject::SaveAs(const std::string& path) {
    answered([&] { service_.saveOutputDocument(document_, path); });
}

// Items.

OutputItemsObject::OutputItemsObject(sdbus::IConnection& connection, std::string path,
                                     engine::OutputDocument& document, AutomationService& service)
    : Exported(connection, std::move(path)), document_(document), service_(service) {
    publish();
}

OutputItemsObject::~OutputItemsObject() {
    items_.clear();
    withdraw();
}

std::int32_t OutputItemsObject::Count() { return document_.count(); }

sdbus::ObjectPath OutputItemsObject::GetItem(const std::int32_t& index) {
    return answered([&] {
        auto found = items_.find(index);
        if (found == items_.end()) {
            engine::OutputItem& item = document_.item(index);
            const std::string path = getObjectPath() + "/" + std::to_string(index);
            found = items_
                        .emplace(index, std::make_unique<OutputItemObject>(getObject().getConnection(), path, item,
                                                                           document_, service_))
                        .first;
        }
        return sdbus::ObjectPath(found->second->getObjectPath());
    });
}

OutputItemObject::OutputItemObject(sdbus::IConnection& connection, std::string path, engine::OutputItem& item,
                                   engine::OutputDocument& document, AutomationService& service)
    : Exported(connection, std::move(path)), item_(item), document_(document), service_(service) {
    publish();
}

OutputItemObject::~OutputItemObject() {
    table_.reset();
    withdraw();
}

std::int32_t OutputItemObject::ItemType() { return item_.typeCode(); }

std::string OutputItemObject::Label() {
    return answered([&] { return item_.label(); });
}

bool OutputItemObject::Selected() { return item_.isSelected(); }

void OutputItemObject::Selected(const bool& value) {
    item_.setSelected(value);
    service_.observer().outputChanged(document_, OutputChange::Selection);
}

// Only a pivot table opens for editing; any other item stays as it was and says why.
sdbus::ObjectPath OutputItemObject::Activate() {
    return answered([&] {
        if (item_.pivotTable() == nullptr)
            runtime::raise(runtime::ErrorCode::HostNotActivated,
                           std::string("the item is a ") + itemTypeName(item_.type()) +
                               ", not a pivot table; only a pivot table opens for editing");
        engine::PivotTable* table = item_.activate();
        if (!table_)
            table_ = std::make_unique<PivotTableObject>(getObject().getConnection(), getObjectPath() + "/table",
                                                        *table, document_, service_);
        service_.observer().outputChanged(document_, OutputChange::Activation);
        return sdbus::ObjectPath(table_->getObjectPath());
    });
}

void OutputItemObject::Deactivate() {
    answered([&] {
        item_.deactivate();
        table_.reset();
        service_.observer().outputChanged(document_, OutputChange::Activation);
    });
}

// An activated pivot table and its cells.

PivotTableObject::PivotTableObject(sdbus::IConnection& connection, std::string path, engine::PivotTable& table,
                                   engine::OutputDocument& document, AutomationService& service)
    : Exported(connection, std::move(path)), table_(table), document_(document), service_(service) {
    publish();
}

PivotTableObject::~PivotTableObject() {
    cells_.reset();
    withdraw();
}

sdbus::ObjectPath PivotTableObject::GetDataCells() {
    return answered([&] {
        if (!cells_)
            cells_ = std::make_unique<DataCellsObject>(getObject().getConnection(), getObjectPath() + "/cells", table_,
                                                       document_, service_);
        return sdbus::ObjectPath(cells_->getObjectPath());
    });
}

DataCellsObject::DataCellsObject(sdbus::IConnection& connection, std::string path, engine::PivotTable& table,
                                 engine::OutputDocument& document, AutomationService& service)
    : Exported(connection, std::move(path)), table_(table), document_(document), service_(service) {
    publish();
}

DataCellsObject::~DataCellsObject() { withdraw(); }

std::int32_t DataCellsObject::RowCount() { return table_.rowCount(); }

std::int32_t DataCellsObject::ColumnCount() { return table_.columnCount(); }

void DataCellsObject::SetCellHidden(const std::int32_t& row, const std::int32_t& column, const bool& hidden) {
    answered([&] {
        table_.setCellHidden(row, column, hidden);
        document_.unsaved = true;
        service_.observer().outputChanged(document_, OutputChange::Cells);
    });
}

bool DataCellsObject::GetCellHidden(const std::int32_t& row, const std::int32_t& column) {
    return answered([&] { return table_.isCellHidden(row, column); });
}

std::string DataCellsObject::GetCellText(const std::int32_t& row, const std::int32_t& column) {
    return answered([&] { return std::string(table_.cellText(row, column)); });
}

}  // namespace host::service
