/*
 * Reads the state of the running host through a D-Bus connection of its own, held by the probe.
 * Objects are found by asking the root object for the whole managed tree; from a path so found,
 * typed proxies are made for the length of one call and walk from document to items to table to
 * cells. Each step needs the object path that the step before it returned. Lookups that find
 * nothing record a non-fatal test failure and return an empty value, so callers go on running.
 */
#include "host_probe.h"

#include "kestrum_bus/application_proxy.h"
#include "kestrum_bus/data_cells_proxy.h"
#include "kestrum_bus/output_document_proxy.h"
#include "kestrum_bus/output_item_proxy.h"
#include "kestrum_bus/output_items_proxy.h"
#include "kestrum_bus/pivot_table_proxy.h"

#include <gtest/gtest.h>


namespace bus_tests {
namespace {

namespace Host1 = org::kestrum::Host1;

constexpr std::int32_t pivotTableType = 5;

// sdbus-c++ wants registerProxy called by the most derived class once its interfaces are built,
// and unregisterProxy before they are destroyed; tying both to one scope keeps that order.
template <class Interface>
class Remote final : public sdbus::ProxyInterfaces<Interface> {
public:
    Remote(sdbus::IConnection& connection, const std::string& path)
        : sdbus::ProxyInterfaces<Interface>(connection, hostBusName, path) {
        this->registerProxy();
    }
    ~Remote() { this->unregisterProxy(); }
};

}  // namespace

HostProbe::HostProbe(const std::string& busAddress)
    : connection_(sdbus::createSessionBusConnectionWithAddress(busAddress)) {}

std::map<std::string, HostProbe::Properties> HostProbe::objectsWith(const std::string& interface) {
    const auto root = sdbus::createProxy(*connection_, hostBusName, hostRootPath);
    std::map<sdbus::ObjectPath, std::map<std::string, Properties>> objects;
    root->callMethod("GetManagedObjects").onInterface("org.freedesktop.DBus.ObjectManager").storeResultsTo(objects);
    // Objects without the interface are dropped, and of the others only that interface's
    // properties are kept.
    std::map<std::string, Properties> found;
    for (const auto& [path, interfaces] : objects)
        if (const auto it = interfaces.find(interface); it != interfaces.end()) found.emplace(path, it->second);
    return found;
}

std::string HostProbe::documentOfFile(const std::string& interface, const std::string& file) {
    std::vector<std::string> paths;
    for (const auto& [path, properties] : objectsWith(interface))
        if (const auto it = properties.find("Path"); it != properties.end() && it->second.get<std::string>() == file)
            paths.push_back(path);
    // Two matches fail the test just as none does, because choosing one of them would be
    // arbitrary.
    EXPECT_EQ(paths.size(), 1u) << "documents of " << file;
    return paths.size() == 1 ? paths.front() : std::string();
}

HiddenCells HostProbe::hiddenCells(const std::string& outputDocumentPath) {
    Remote<Host1::OutputDocument_proxy> document(*connection_, outputDocumentPath);
    Remote<Host1::OutputItems_proxy> items(*connection_, document.Items());
    const std::int32_t count = items.Count();
    for (std::int32_t k = 0; k < count; ++k) {
        Remote<Host1::OutputItem_proxy> item(*connection_, items.GetItem(k));
        // The type is asked first, so the label is fetched for pivot tables only, and items that
        // do not match are never activated.
        if (item.ItemType() != pivotTableType || item.Label() != "Correlations") continue;
        Remote<Host1::PivotTable_proxy> table(*connection_, item.Activate());
        Remote<Host1::DataCells_proxy> cells(*connection_, table.GetDataCells());
        // The rows are sized at once and filled column by column, with one bus call per cell: 21
        // rows of 7 columns take 147 calls.
        HiddenCells hidden(static_cast<std::size_t>(cells.RowCount()));
        const std::int32_t columns = cells.ColumnCount();
        for (std::size_t i = 0; i < hidden.size(); ++i)
            for (std::int32_t j = 0; j < columns; ++j)
                hidden[i].push_back(cells.GetCellHidden(static_cast<std::int32_t>(i), j));
        item.Deactivate();
        return hidden;
    }
    ADD_FAILURE() << "no Correlations table in " << outputDocumentPath;
    return {};
}

std::int32_t HostProbe::saveOutputFile(const std::string& dataFile, const std::string& commands, int runs,
                                       const std::string& knoFile) {
    Remote<Host1::Application_proxy> application(*connection_, hostRootPath);
    application.OpenDataFile(dataFile);
    Remote<Host1::OutputDocument_proxy> document(*connection_, application.NewOutputDocument());
    // The output document already exists here, so the runs add up in it: the end-to-end test
    // expects 12 items after three runs.
    for (int run = 0; run < runs; ++run) application.RunCommands(commands, true);
    document.SaveAs(knoFile);
    Remote<Host1::OutputItems_proxy> items(*connection_, document.Items());
    return items.Count();
}

}  // namespace bus_tests
