/*
 * Answers bus calls for the application, its documents and their output. A handler does its work
 * inside answered(), so an exception leaves as a bus error; it reads from the held document or
 * item and sends changes through the service or its host. Below an output document, objects appear
 * on request: Items(), GetItem(), Activate() and GetDataCells() lead down one level at a time,
 * each returning the path of an object that its parent keeps.
 */
#include "host/service/objects.h"

#include "host/engine/text/text_checks.h"
#include "host/service/bus_errors.h"
#include "platform/dbus/contract.h"

#include <string>

namespace host::service {

// The application.

ApplicationObject::ApplicationObject(sdbus::IConnection& connection, AutomationService& service)
    : AdaptorInterfaces(connection, platform::dbus::rootPath), service_(service) {
    // Registered without an added signal: this object is the ObjectManager for the others and not
    // itself a managed object.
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

// A reply means only that the files were accepted: the service posts the opening to the event
// loop, so a failure there does not reach this caller.
void ApplicationObject::ShowFiles(const std::vector<std::string>& files) {
    answered([&] { service_.showFiles(files); });
}

void ApplicationObject::ShutDown() {
    answered([&] { service_.shutDown(); });
}

// Documents.

template <typename Adaptor, typename Document>
std::int32_t DocumentObject<Adaptor, Document>::window(core::WindowSetting setting) {
    return answered([&] { return core::windowValue(document_.get().window, setting); });
}
// The template's bodies can stay in this file because both derived classes define their
// constructors here, which instantiates the virtual handlers. A further document class needs its
// constructor here too, or the link fails.
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::setWindow(core::WindowSetting setting, std::int32_t value) {
    answered([&] { service_.host().setWindow(document_.get(), setting, value); });
}
template <typename Adaptor, typename Document>
bool DocumentObject<Adaptor, Document>::Visible() {
    return answered([&] { return document_.get().window.visible; });
}
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::Visible(const bool& value) {
    answered([&] { service_.host().setVisible(document_.get(), value); });
}
template <typename Adaptor, typename Document>
std::string DocumentObject<Adaptor, Document>::Path() {
    // A path that a person opened may hold what the bus cannot carry; the caller gets it mended.
    return answered([&] { return engine::mendedForSending(document_.get().path()); });
}
template <typename Adaptor, typename Document>
void DocumentObject<Adaptor, Document>::Close() {
    // Closing takes away the very object whose handler is running. This route keeps it until the
    // reply is out; an ordinary close would destroy it under the handler.
    answered([&] { service_.closeFromItsObject(document_.get()); });
}

DataDocumentObject::DataDocumentObject(sdbus::IConnection& connection, std::string path,
                                       core::Held<engine::DataDocument> document, AutomationService& service)
    : DocumentObject(connection, std::move(path), std::move(document), service) {
    publish();
}

DataDocumentObject::~DataDocumentObject() { withdraw(); }

OutputDocumentObject::OutputDocumentObject(sdbus::IConnection& connection, std::string path,
                                           core::Held<engine::OutputDocument> document, AutomationService& service)
    : DocumentObject(connection, std::move(path), std::move(document), service) {
    // Publishing waits for this body because the handlers are virtual: during the base's
    // constructor Marked() and Items() have no overrides yet, and items_ does not exist.
    publish();
}

OutputDocumentObject::~OutputDocumentObject() {
    // Left to the member's own destruction, the children would outlast the document on the bus. If
    // an item's cells are exported, the order is cells, table, item, items, document.
    items_.reset();
    withdraw();
}

bool OutputDocumentObject::Marked() {
    return answered([&] { return service_.host().isMarked(document_.get()); });
}

void OutputDocumentObject::Marked(const bool& value) {
    answered([&] { service_.host().setMarked(document_.get(), value); });
}

sdbus::ObjectPath OutputDocumentObject::Items() {
    return answered([&] {
        // Called for its check alone, so that a failure to reach the document comes before any
        // object is made.
        document_.get();
        // Later calls return the same object. Paths build on the parent's: a document at
        // .../output/2 has its items at .../output/2/items, and item 3 at .../output/2/items/3.
        if (!items_)
            items_ = std::make_unique<OutputItemsObject>(getObject().getConnection(), getObjectPath() + "/items",
                                                         document_, service_);
        return sdbus::ObjectPath(items_->getObjectPath());
    });
}

void OutputDocumentObject::SaveAs(const std::string& path) {
    answered([&] { service_.host().saveAs(document_.get(), path); });
}

// Items.

OutputItemsObject::OutputItemsObject(sdbus::IConnection& connection, std::string path,
                                     core::Held<engine::OutputDocument> document, AutomationService& service)
    : Exported(connection, std::move(path)), document_(std::move(document)), service_(service) {
    publish();
}

OutputItemsObject::~OutputItemsObject() {
    items_.clear();
    withdraw();
}

std::int32_t OutputItemsObject::Count() {
    return answered([&] { return document_.get().count(); });
}

sdbus::ObjectPath OutputItemsObject::GetItem(const std::int32_t& index) {
    return answered([&] {
        auto found = items_.find(index);
        if (found == items_.end()) {
            // Called for its check alone, so an index that the document refuses gets no object and
            // no map entry. An index already in the map skips this and returns its earlier path.
            document_.get().item(index);
            const std::string path = getObjectPath() + "/" + std::to_string(index);
            // The object is built before emplace() runs, so a constructor that throws leaves the
            // map as it was.
            found = items_
                        .emplace(index, std::make_unique<OutputItemObject>(getObject().getConnection(), path,
                                                                           core::HeldItem{document_, index}, service_))
                        .first;
        }
        return sdbus::ObjectPath(found->second->getObjectPath());
    });
}

OutputItemObject::OutputItemObject(sdbus::IConnection& connection, std::string path, core::HeldItem item,
                                   AutomationService& service)
    : Exported(connection, std::move(path)), item_(std::move(item)), service_(service) {
    publish();
}

OutputItemObject::~OutputItemObject() {
    table_.reset();
    withdraw();
}

std::int32_t OutputItemObject::ItemType() {
    return answered([&] { return item_.get().typeCode(); });
}

std::string OutputItemObject::Label() {
    return answered([&] { return item_.get().label(); });
}

bool OutputItemObject::Selected() {
    return answered([&] { return item_.get().isSelected(); });
}

void OutputItemObject::Selected(const bool& value) {
    answered([&] { service_.host().setSelected(item_.document.get(), item_.get(), value); });
}

sdbus::ObjectPath OutputItemObject::Activate() {
    return answered([&] {
        // The host activates on each call and comes first, so an item that it refuses gets no
        // table object. A second Activate() without a Deactivate() between returns the same path.
        service_.host().activate(item_.document.get(), item_.get());
        if (!table_)
            table_ = std::make_unique<PivotTableObject>(getObject().getConnection(), getObjectPath() + "/table", item_,
                                                        service_);
        return sdbus::ObjectPath(table_->getObjectPath());
    });
}

// The table and its cells leave the bus, so a caller that kept their paths meets the bus's
// UnknownObject, which the applets' client raises as NoSuchObject, the host's answer over COM.
void OutputItemObject::Deactivate() {
    answered([&] {
        service_.host().deactivate(item_.document.get(), item_.get());
        // Follows the host's step, so a failure there leaves the table exported. The running
        // handler belongs to the item, not the table, so the table can go at once; the next
        // Activate() exports a new one at the same path.
        table_.reset();
    });
}

// An activated pivot table and its cells.

PivotTableObject::PivotTableObject(sdbus::IConnection& connection, std::string path, core::HeldItem item,
                                   AutomationService& service)
    : Exported(connection, std::move(path)), item_(std::move(item)), service_(service) {
    publish();
}

PivotTableObject::~PivotTableObject() {
    cells_.reset();
    withdraw();
}

sdbus::ObjectPath PivotTableObject::GetDataCells() {
    return answered([&] {
        // Checks that the item has an activated table. The reference is not kept: the cells object
        // looks the table up again for each reading.
        core::Host::activatedTable(item_.get());
        if (!cells_)
            cells_ = std::make_unique<DataCellsObject>(getObject().getConnection(), getObjectPath() + "/cells", item_,
                                                       service_);
        return sdbus::ObjectPath(cells_->getObjectPath());
    });
}

DataCellsObject::DataCellsObject(sdbus::IConnection& connection, std::string path, core::HeldItem item,
                                 AutomationService& service)
    : Exported(connection, std::move(path)), item_(std::move(item)), service_(service) {
    publish();
}

DataCellsObject::~DataCellsObject() { withdraw(); }

std::int32_t DataCellsObject::RowCount() {
    return answered([&] { return table().rowCount(); });
}

std::int32_t DataCellsObject::ColumnCount() {
    return answered([&] { return table().columnCount(); });
}

// Row and column pass through unchanged and unchecked here; judging their range is left to the
// layers below.
void DataCellsObject::SetCellHidden(const std::int32_t& row, const std::int32_t& column, const bool& hidden) {
    answered([&] { service_.host().setCellHidden(item_.document.get(), item_.get(), row, column, hidden); });
}

bool DataCellsObject::GetCellHidden(const std::int32_t& row, const std::int32_t& column) {
    return answered([&] { return table().isCellHidden(row, column); });
}

std::string DataCellsObject::GetCellText(const std::int32_t& row, const std::int32_t& column) {
    return answered([&] { return std::string(table().cellText(row, column)); });
}

}  // namespace host::service
