// The exported objects, one class per interface of the contract: each converts the bus's types to
// the host's operations (host/core) and their errors to the bus's. Each is exported for as long as
// its C++ object lives: it registers at the end of its constructor (and announces itself to the
// ObjectManager), and withdraws first thing in its destructor. A parent owns the objects exported
// below its path and withdraws them before itself.
#pragma once

#include "host/core/host.h"
#include "host/service/service.h"
#include "kestrum_bus/application_adaptor.h"
#include "kestrum_bus/data_cells_adaptor.h"
#include "kestrum_bus/data_document_adaptor.h"
#include "kestrum_bus/output_document_adaptor.h"
#include "kestrum_bus/output_item_adaptor.h"
#include "kestrum_bus/output_items_adaptor.h"
#include "kestrum_bus/pivot_table_adaptor.h"

#include <sdbus-c++/StandardInterfaces.h>

#include <map>
#include <memory>
#include <string>

namespace host::service {

namespace bus = org::kestrum::Host1;

template <typename... Adaptors>
class Exported : public sdbus::AdaptorInterfaces<Adaptors..., sdbus::ManagedObject_adaptor> {
public:
    Exported(const Exported&) = delete;
    Exported& operator=(const Exported&) = delete;

protected:
    Exported(sdbus::IConnection& connection, std::string path)
        : sdbus::AdaptorInterfaces<Adaptors..., sdbus::ManagedObject_adaptor>(connection, std::move(path)) {}
    ~Exported() = default;

    // Last in the most derived constructor, once every member that a handler uses stands.
    void publish() {
        this->registerAdaptor();
        this->emitInterfacesAddedSignal();
    }
    // First in the most derived destructor, while the members that the signal reads still stand.
    void withdraw() noexcept {
        // A destructor must not throw; a signal that cannot go out (the bus is gone) leaves nobody
        // to tell, and the object is unregistered all the same.
        try {
            this->emitInterfacesRemovedSignal();
        } catch (...) {
        }
        this->unregisterAdaptor();
    }
};

class ApplicationObject final
    : public sdbus::AdaptorInterfaces<bus::Application_adaptor, sdbus::ObjectManager_adaptor> {
public:
    ApplicationObject(sdbus::IConnection& connection, AutomationService& service);
    ~ApplicationObject();
    ApplicationObject(const ApplicationObject&) = delete;
    ApplicationObject& operator=(const ApplicationObject&) = delete;

private:
    sdbus::ObjectPath OpenDataFile(const std::string& path) override;
    sdbus::ObjectPath NewOutputDocument() override;
    sdbus::ObjectPath OpenOutputFile(const std::string& path) override;
    void RunCommands(const std::string& commands, const bool& wait) override;
    void ShowFiles(const std::vector<std::string>& files) override;
    void ShutDown() override;

    AutomationService& service_;
};

// The window properties, the path and Close that both kinds of document have.
template <typename Adaptor, typename Document>
class DocumentObject : public Exported<Adaptor> {
protected:
    DocumentObject(sdbus::IConnection& connection, std::string path, core::Held<Document> document,
                   AutomationService& service)
        : Exported<Adaptor>(connection, std::move(path)), document_(std::move(document)), service_(service) {}

    core::Held<Document> document_;
    AutomationService& service_;

private:
    std::int32_t WindowState() override { return window(core::WindowSetting::State); }
    void WindowState(const std::int32_t& value) override { setWindow(core::WindowSetting::State, value); }
    std::int32_t Left() override { return window(core::WindowSetting::Left); }
    void Left(const std::int32_t& value) override { setWindow(core::WindowSetting::Left, value); }
    std::int32_t Top() override { return window(core::WindowSetting::Top); }
    void Top(const std::int32_t& value) override { setWindow(core::WindowSetting::Top, value); }
    std::int32_t Width() override { return window(core::WindowSetting::Width); }
    void Width(const std::int32_t& value) override { setWindow(core::WindowSetting::Width, value); }
    std::int32_t Height() override { return window(core::WindowSetting::Height); }
    void Height(const std::int32_t& value) override { setWindow(core::WindowSetting::Height, value); }
    bool Visible() override;
    void Visible(const bool& value) override;
    std::string Path() override;
    void Close() override;

    std::int32_t window(core::WindowSetting setting);
    void setWindow(core::WindowSetting setting, std::int32_t value);
};

class DataDocumentObject final : public DocumentObject<bus::DataDocument_adaptor, engine::DataDocument> {
public:
    DataDocumentObject(sdbus::IConnection& connection, std::string path, core::Held<engine::DataDocument> document,
                       AutomationService& service);
    ~DataDocumentObject();
};

class OutputItemsObject;

class OutputDocumentObject final : public DocumentObject<bus::OutputDocument_adaptor, engine::OutputDocument> {
public:
    OutputDocumentObject(sdbus::IConnection& connection, std::string path,
                         core::Held<engine::OutputDocument> document, AutomationService& service);
    ~OutputDocumentObject();

private:
    bool Marked() override;
    void Marked(const bool& value) override;
    sdbus::ObjectPath Items() override;
    void SaveAs(const std::string& path) override;

    std::unique_ptr<OutputItemsObject> items_;  // from the first Items()
};

class OutputItemObject;

class OutputItemsObject final : public Exported<bus::OutputItems_adaptor> {
public:
    OutputItemsObject(sdbus::IConnection& connection, std::string path, core::Held<engine::OutputDocument> document,
                      AutomationService& service);
    ~OutputItemsObject();

private:
    std::int32_t Count() override;
    sdbus::ObjectPath GetItem(const std::int32_t& index) override;

    core::Held<engine::OutputDocument> document_;
    AutomationService& service_;
    // The items asked for so far; a document only ever grows at its end, so an index keeps its item.
    std::map<std::int32_t, std::unique_ptr<OutputItemObject>> items_;
};

class PivotTableObject;

class OutputItemObject final : public Exported<bus::OutputItem_adaptor> {
public:
    OutputItemObject(sdbus::IConnection& connection, std::string path, core::HeldItem item,
                     AutomationService& service);
    ~OutputItemObject();

private:
    std::int32_t ItemType() override;
    std::string Label() override;
    bool Selected() override;
    void Selected(const bool& value) override;
    sdbus::ObjectPath Activate() override;
    void Deactivate() override;

    core::HeldItem item_;
    AutomationService& service_;
    std::unique_ptr<PivotTableObject> table_;  // from Activate to Deactivate
};

class DataCellsObject;

class PivotTableObject final : public Exported<bus::PivotTable_adaptor> {
public:
    PivotTableObject(sdbus::IConnection& connection, std::string path, core::HeldItem item,
                     AutomationService& service);
    ~PivotTableObject();

private:
    sdbus::ObjectPath GetDataCells() override;

    core::HeldItem item_;
    AutomationService& service_;
    std::unique_ptr<DataCellsObject> cells_;  // from the first GetDataCells()
};

class DataCellsObject final : public Exported<bus::DataCells_adaptor> {
public:
    DataCellsObject(sdbus::IConnection& connection, std::string path, core::HeldItem item,
                    AutomationService& service);
    ~DataCellsObject();

private:
    std::int32_t RowCount() override;
    std::int32_t ColumnCount() override;
    void SetCellHidden(const std::int32_t& row, const std::int32_t& column, const bool& hidden) override;
    bool GetCellHidden(const std::int32_t& row, const std::int32_t& column) override;
    std::string GetCellText(const std::int32_t& row, const std::int32_t& column) override;

    engine::PivotTable& table() const { return core::Host::activatedTable(item_.get()); }

    core::HeldItem item_;
    AutomationService& service_;
};

}  // namespace host::service
