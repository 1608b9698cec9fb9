/*
 * Carries out the host interface by turning its methods into property reads, property writes and
 * calls by name on a DispatchClient. Control starts at CreateObject: the application object gives
 * documents, an output document gives its items, and an item leads on to a pivot table and its
 * cells. Each of these steps goes through wrap, which puts the returned IDispatch into the next
 * class. The shared base ComObject holds the client, and dispatchOf finds it again from a plain
 * runtime object.
 */
#include "platform/win32/com/com_automation.h"

#include "common/host.h"
// The system's headers after platform's (com_automation.h says why).
#include "platform/win32/com/com_dispatch.h"
#include "platform/win32/com/com_errors.h"

#include <memory>
#include <utility>

namespace platform::com {
namespace {

using runtime::ObjectRef;
using runtime::Text;

// What every host object of this backend is besides its interface of common/host.h.
class ComObject {
public:
    explicit ComObject(ComPtr<IDispatch> object) : dispatch_(std::move(object)) {}
    virtual ~ComObject() = default;
    // The reference points into this host object, so it must not be used after the object is gone.
    const DispatchClient& dispatch() const noexcept { return dispatch_; }

private:
    DispatchClient dispatch_;
};

// The next host object from an object result; Nothing stays Nothing, as a Set of Nothing does.
template <class HostObject>
ObjectRef<HostObject> wrap(const Variant& result, std::wstring_view member) {
    ComPtr<IDispatch> object = objectResult(result, member);
    // Without this test a Nothing from the server would become a host object around a null
    // pointer, and a caller's check for Nothing would miss it.
    if (!object) return {};
    // The class is the caller's choice and is not checked against the server's object.
    return ObjectRef<HostObject>(std::make_shared<HostObject>(std::move(object)));
}

// The window properties that both kinds of document share. Inheriting the constructor of ComObject
// lets wrap build either kind from the IDispatch alone.
template <class Interface>
class ComDocument : public Interface, public ComObject {
public:
    using ComObject::ComObject;
    void SetWindowState(std::int32_t state) override { dispatch().put(L"WindowState", Variant::integer(state)); }
    // Place and size go out unchanged, in pixels, whereas platform/ui.h measures windows in twips.
    // A caller has to convert first: at 15 twips per pixel, 3000 twips are 200 pixels.
    void SetLeft(std::int32_t pixels) override { dispatch().put(L"Left", Variant::integer(pixels)); }
    void SetTop(std::int32_t pixels) override { dispatch().put(L"Top", Variant::integer(pixels)); }
    void SetWidth(std::int32_t pixels) override { dispatch().put(L"Width", Variant::integer(pixels)); }
    void SetHeight(std::int32_t pixels) override { dispatch().put(L"Height", Variant::integer(pixels)); }
    void SetVisible(bool visible) override { dispatch().put(L"Visible", Variant::flag(visible)); }
};

class ComDataDocument final : public ComDocument<common::DataDocument> {
public:
    using ComDocument::ComDocument;
};

class ComDataCells final : public common::DataCells, public ComObject {
public:
    using ComObject::ComObject;
    std::int32_t RowCount() override { return integerResult(dispatch().get(L"RowCount"), L"RowCount"); }
    std::int32_t ColumnCount() override { return integerResult(dispatch().get(L"ColumnCount"), L"ColumnCount"); }
    // Row and column pass through as given, with no range check here.
    void SetCellHidden(std::int32_t row, std::int32_t column, bool hidden) override {
        dispatch().call(L"SetCellHidden", {Variant::integer(row), Variant::integer(column), Variant::flag(hidden)});
    }
};

class ComPivotTable final : public common::PivotTable, public ComObject {
public:
    using ComObject::ComObject;
    ObjectRef<common::DataCells> GetDataCells() override {
        return wrap<ComDataCells>(dispatch().get(L"GetDataCells"), L"GetDataCells");
    }
};

class ComOutputItem final : public common::OutputItem, public ComObject {
public:
    using ComObject::ComObject;
    std::int32_t ItemType() override { return integerResult(dispatch().get(L"ItemType"), L"ItemType"); }
    Text Label() override { return textResult(dispatch().get(L"Label"), L"Label"); }
    void SetSelected(bool selected) override { dispatch().put(L"Selected", Variant::flag(selected)); }
    // The declared result is a plain runtime::Object, so a caller must cast it to
    // common::PivotTable before asking for cells. ItemType is not consulted: whatever object the
    // server returns is wrapped as a pivot table.
    ObjectRef<runtime::Object> Activate() override {
        return wrap<ComPivotTable>(dispatch().get(L"Activate"), L"Activate");
    }
    // Releasing the item does not send this, so a caller that activates an item has to deactivate
    // it as well.
    void Deactivate() override { dispatch().call(L"Deactivate"); }
};

class ComOutputItems final : public common::OutputItems, public ComObject {
public:
    using ComObject::ComObject;
    std::int32_t Count() override { return integerResult(dispatch().get(L"Count"), L"Count"); }
    ObjectRef<common::OutputItem> GetItem(std::int32_t index) override {
        return wrap<ComOutputItem>(dispatch().get(L"GetItem", {Variant::integer(index)}), L"GetItem");
    }
};

class ComOutputDocument final : public ComDocument<common::OutputDocument> {
public:
    using ComDocument::ComDocument;
    void SetMarked(bool marked) override { dispatch().put(L"Marked", Variant::flag(marked)); }
    ObjectRef<common::OutputItems> Items() override {
        return wrap<ComOutputItems>(dispatch().get(L"Items"), L"Items");
    }
};

class ComHostApplication final : public common::HostApplication, public ComObject {
public:
    using ComObject::ComObject;
    ObjectRef<common::DataDocument> OpenDataFile(const Text& path) override {
        return wrap<ComDataDocument>(dispatch().get(L"OpenDataFile", {Variant::text(path)}), L"OpenDataFile");
    }
    ObjectRef<common::OutputDocument> NewOutputDocument() override {
        return wrap<ComOutputDocument>(dispatch().get(L"NewOutputDocument"), L"NewOutputDocument");
    }
    ObjectRef<common::OutputDocument> OpenOutputFile(const Text& path) override {
        return wrap<ComOutputDocument>(dispatch().get(L"OpenOutputFile", {Variant::text(path)}), L"OpenOutputFile");
    }
    // The wait flag is only handed on to the server. The calling thread waits for the call's own
    // answer in either case, up to the bound for RunCommands.
    void RunCommands(const Text& commands, bool wait) override {
        dispatch().call(L"RunCommands", {Variant::text(commands), Variant::flag(wait)});
    }
    // Dropping the application object does not send this; the server is told to shut down only by
    // this call.
    void ShutDown() override { dispatch().call(L"ShutDown"); }
};

}  // namespace

// Whatever the ProgID, the object is wrapped as a host application without asking the server what
// it offers. Each call makes a new wrapper, even when it joins a server that already runs.
ObjectRef<runtime::Object> ComAutomation::CreateObject(const Text& progId) {
    return ObjectRef<runtime::Object>(std::make_shared<ComHostApplication>(createLocalObject(progId)));
}

const DispatchClient& dispatchOf(const runtime::Object& object) {
    // runtime::Object and ComObject are unrelated bases of the host classes, so only a
    // dynamic_cast can cross from one to the other. It gives null for an object that has no
    // ComObject part, such as another backend's.
    const auto* com = dynamic_cast<const ComObject*>(&object);
    if (!com) runtime::raise(runtime::ErrorCode::TypeMismatch);
    return com->dispatch();
}

}  // namespace platform::com
