/*
 * Gives COM clients the application, its documents, their output items and pivot table cells, as
 * small wrappers over the engine and the host's operations. A call reaches an entry of the
 * object's constant member table, which resolves the held document or item anew, converts the
 * arguments, and either reads the engine directly or asks the host to make the change. Objects
 * lead to one another: the application gives documents and lists, an output document its items, an
 * activated item a pivot table, and that its data cells. They share one HostContext and keep
 * handles or indexes, not engine pointers, so a wrapper can outlive what it names and then raises
 * when used. The order of each table fixes the DISPIDs.
 */
#include "host/com/host_objects.h"

#include "host/com/host_class.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>

namespace host::com {
namespace {

using runtime::ErrorCode;

// Puts the second table after the first, so members of the first keep their places and therefore
// their DISPIDs. With 8 and 3 entries, the second table's first entry lands at index 8, which is
// DISPID 9.
template <class Member, std::size_t first, std::size_t second>
std::array<Member, first + second> joined(const std::array<Member, first>& a, const std::array<Member, second>& b) {
    std::array<Member, first + second> both{};
    std::copy(a.begin(), a.end(), both.begin());
    std::copy(b.begin(), b.end(), both.begin() + first);
    return both;
}

// The window properties, the path and Close that both kinds of document have.
template <class Self, class Document>
class DocumentObject : public DispatchObjectOf<Self> {
public:
    DocumentObject(std::shared_ptr<HostContext> context, core::Held<Document> document)
        : DispatchObjectOf<Self>(std::move(context)), document_(std::move(document)) {}
    // Resolves the handle at each call. The reference is for use within the current call; keeping
    // it in a field would bypass the check for a document closed in the meantime.
    Document& document() const { return document_.get(); }
    const core::Held<Document>& held() const noexcept { return document_; }

    // The setting is a template argument, so each instantiation is a plain function whose address
    // fits the table's pointer type, with no captured state.
    template <core::WindowSetting setting>
    static void readWindow(Self& self, const Arguments&, Result& result) {
        result.set(core::windowValue(self.document().window, setting));
    }
    // Writes go through the host and not straight into the window structure that readWindow reads,
    // so the host can apply its rules and tell its observer.
    template <core::WindowSetting setting>
    static void writeWindow(Self& self, const Arguments& arguments) {
        self.host().setWindow(self.document(), setting, arguments.integerValue());
    }
    static void readVisible(Self& self, const Arguments&, Result& result) {
        result.set(self.document().window.visible);
    }
    static void writeVisible(Self& self, const Arguments& arguments) {
        self.host().setVisible(self.document(), arguments.flagValue());
    }
    static void readPath(Self& self, const Arguments&, Result& result) {
        result.set(std::string_view(self.document().path()));
    }
    // Resolving the document comes first, so a second Close through any wrapper of the same
    // document raises NoSuchObject instead of reaching the host.
    static void close(Self& self, const Arguments&, Result&) { self.host().closeForCaller(self.document()); }

    // The members that both kinds of document list first.
    using Setting = core::WindowSetting;
    // WindowState is DISPID 1 and Close is DISPID 8, for both kinds of document. Moving or
    // inserting an entry here renumbers the members after it, including those that an output
    // document appends, and the type library has to change with it. A null write function makes a
    // property put on Path or Close fail with DISP_E_MEMBERNOTFOUND.
    static constexpr std::array<Member<Self>, 8> documentMembers = {{
        {L"WindowState", 0, &readWindow<Setting::State>, &writeWindow<Setting::State>},
        {L"Left", 0, &readWindow<Setting::Left>, &writeWindow<Setting::Left>},
        {L"Top", 0, &readWindow<Setting::Top>, &writeWindow<Setting::Top>},
        {L"Width", 0, &readWindow<Setting::Width>, &writeWindow<Setting::Width>},
        {L"Height", 0, &readWindow<Setting::Height>, &writeWindow<Setting::Height>},
        {L"Visible", 0, &readVisible, &writeVisible},
        {L"Path", 0, &readPath, nullptr},
        {L"Close", 0, &close, nullptr},
    }};

private:
    core::Held<Document> document_;
};

// A data document adds nothing to the shared members, so its table is the shared array itself and
// its DISPIDs end at 8.
class DataDocumentObject final : public DocumentObject<DataDocumentObject, engine::DataDocument> {
public:
    using DocumentObject::DocumentObject;
    static constexpr const GUID& interfaceId = dataDocumentInterfaceId;
    static Members members() { return documentMembers; }
};

// The cells of an activated pivot table. It holds the output item and not the table, because the
// table is usable only while the item stays activated.
class DataCellsObject final : public DispatchObjectOf<DataCellsObject> {
public:
    DataCellsObject(std::shared_ptr<HostContext> context, core::HeldItem item)
        : DispatchObjectOf(std::move(context)), item_(std::move(item)) {}
    static constexpr const GUID& interfaceId = dataCellsInterfaceId;
    // Looks the table up again for each member, which is how cells kept by a script start to raise
    // once the item is deactivated or its document closed.
    engine::PivotTable& table() const { return core::Host::activatedTable(item_.get()); }

    // The span points into a function-local static array, so it stays valid after the return. The
    // lambdas capture nothing, which lets them convert to the table's function pointers, and being
    // written inside the class they may use item_.
    static Members members() {
        static const Member<DataCellsObject> table[] = {
            {L"RowCount", 0, [](DataCellsObject& self, const Arguments&, Result& result) {
                 result.set(self.table().rowCount());
             }, nullptr},
            {L"ColumnCount", 0, [](DataCellsObject& self, const Arguments&, Result& result) {
                 result.set(self.table().columnCount());
             }, nullptr},
            {L"SetCellHidden", 3, [](DataCellsObject& self, const Arguments& arguments, Result&) {
                 // Arguments are row, column and hidden, in that order. The change goes through
                 // the host with both document and item, while the reading members below ask the
                 // table directly.
                 self.host().setCellHidden(self.item_.document.get(), self.item_.get(), arguments.integer(0),
                                           arguments.integer(1), arguments.flag(2));
             }, nullptr},
            {L"GetCellHidden", 2, [](DataCellsObject& self, const Arguments& arguments, Result& result) {
                 result.set(self.table().isCellHidden(arguments.integer(0), arguments.integer(1)));
             }, nullptr},
            {L"GetCellText", 2, [](DataCellsObject& self, const Arguments& arguments, Result& result) {
                 result.set(self.table().cellText(arguments.integer(0), arguments.integer(1)));
             }, nullptr},
        };
        return table;
    }

private:
    core::HeldItem item_;
};

// Stands for an item that was activated, and shares its handle with the OutputItem that made it;
// deactivating the item therefore ends this object's use too.
class PivotTableObject final : public DispatchObjectOf<PivotTableObject> {
public:
    PivotTableObject(std::shared_ptr<HostContext> context, core::HeldItem item)
        : DispatchObjectOf(std::move(context)), item_(std::move(item)) {}
    static constexpr const GUID& interfaceId = pivotTableInterfaceId;

    static Members members() {
        static const Member<PivotTableObject> table[] = {
            {L"GetDataCells", 0, [](PivotTableObject& self, const Arguments&, Result& result) {
                 // Called only for the error it raises; the table it returns is dropped. Without
                 // it, a deactivated item would still give a DataCells object, and the script
                 // would see the failure later, at that object's first member.
                 core::Host::activatedTable(self.item_.get());
                 result.set(makeObject<DataCellsObject>(self.sharedContext(), self.item_));
             }, nullptr},
        };
        return table;
    }

private:
    core::HeldItem item_;
};

// One item of an output document, known by its document and index. None of its members gives a
// collection, so a call such as Activate(1) fails with DISP_E_BADPARAMCOUNT before anything is
// activated.
class OutputItemObject final : public DispatchObjectOf<OutputItemObject> {
public:
    OutputItemObject(std::shared_ptr<HostContext> context, core::HeldItem item)
        : DispatchObjectOf(std::move(context)), item_(std::move(item)) {}
    static constexpr const GUID& interfaceId = outputItemInterfaceId;

    static Members members() {
        static const Member<OutputItemObject> table[] = {
            {L"ItemType", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 result.set(self.item_.get().typeCode());
             }, nullptr},
            {L"Label", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 result.set(std::string_view(self.item_.get().label()));
             }, nullptr},
            {L"Selected", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 // Read from the item itself, but set through the host below, with the document
                 // that owns the item.
                 result.set(self.item_.get().isSelected());
             }, [](OutputItemObject& self, const Arguments& arguments) {
                 self.host().setSelected(self.item_.document.get(), self.item_.get(), arguments.flagValue());
             }},
            {L"Activate", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 // Activation has to come before the object is made: if it raises, the caller gets
                 // the error and no PivotTable.
                 self.host().activate(self.item_.document.get(), self.item_.get());
                 result.set(makeObject<PivotTableObject>(self.sharedContext(), self.item_));
             }, nullptr},
            {L"Deactivate", 0, [](OutputItemObject& self, const Arguments&, Result&) {
                 self.host().deactivate(self.item_.document.get(), self.item_.get());
             }, nullptr},
        };
        return table;
    }

private:
    core::HeldItem item_;
};

// A collection: Count, GetItem(index) and Item(index), its default member (so items(3) is
// items.GetItem(3)), and For Each over its objects in order. Self gives count() and item(index).
template <class Self>
class CollectionObject : public DispatchObjectOf<Self> {
public:
    using DispatchObjectOf<Self>::DispatchObjectOf;

    static void readCount(Self& self, const Arguments&, Result& result) { result.set(self.count()); }
    // Serves both GetItem and Item, so the two cannot differ. The index is converted here, and its
    // range is checked by Self's item().
    static void readItem(Self& self, const Arguments& arguments, Result& result) {
        result.set(self.item(arguments.integer(0)));
    }
    static constexpr std::array<Member<Self>, 3> collectionMembers = {{
        {L"Count", 0, &readCount, nullptr},
        {L"GetItem", 1, &readItem, nullptr},
        {L"Item", 1, &readItem, nullptr},
    }};
    // The place of Item in collectionMembers, counted from 0, and it must follow that entry if the
    // table changes. Item would be DISPID 3 by its place, but as the default member it is reported
    // as DISPID_VALUE.
    static constexpr std::size_t itemIndex = 2;

protected:
    std::optional<std::size_t> defaultMember() const override { return itemIndex; }
    bool hasNewEnum() const override { return true; }
    ComPtr<IEnumVARIANT> newEnum() override {
        // The enumerator holds the collection, which holds what it lists.
        ComPtr<Self> self = ComPtr<Self>::share(static_cast<Self*>(this));
        // Each function captures its own reference to the collection, so For Each goes on working
        // when the script has let go of the collection itself. Both ask the live collection at
        // each step and keep no copy of the count. The new enumerator starts with one reference,
        // which adopt takes over without adding another.
        return ComPtr<IEnumVARIANT>::adopt(new ObjectEnumerator(
            this->sharedContext(), [self] { return self->count(); },
            [self](std::int32_t index) { return self->item(index); }));
    }
};

// The items of one output document. It shares the document's handle, so closing the document makes
// count() and item() raise as well.
class OutputItemsObject final : public CollectionObject<OutputItemsObject> {
public:
    OutputItemsObject(std::shared_ptr<HostContext> context, core::Held<engine::OutputDocument> document)
        : CollectionObject(std::move(context)), document_(std::move(document)) {}
    static constexpr const GUID& interfaceId = outputItemsInterfaceId;
    static Members members() { return collectionMembers; }

    std::int32_t count() const { return document_.get().count(); }
    ComPtr<IDispatch> item(std::int32_t index) {
        // The item returned is not used: the call lets the document refuse a bad index now, before
        // a wrapper is made for it. The wrapper stores only the document and the index, and finds
        // the item again at each use.
        document_.get().item(index);
        return makeObject<OutputItemObject>(sharedContext(), core::HeldItem{document_, index});
    }

private:
    core::Held<engine::OutputDocument> document_;
};

// Adds Marked, Items and SaveAs after the 8 shared members, as DISPIDs 9, 10 and 11.
class OutputDocumentObject final : public DocumentObject<OutputDocumentObject, engine::OutputDocument> {
public:
    using DocumentObject::DocumentObject;
    static constexpr const GUID& interfaceId = outputDocumentInterfaceId;
    // Compares the text of the names, not their pointers. It lets document.Items(0) work: Items
    // takes no arguments, so the 0 goes to the default member of the collection it gives. Renaming
    // Items in the table without changing this would end that form.
    bool givesCollection(std::size_t index) const override { return members()[index].name == std::wstring_view(L"Items"); }

    static Members members() {
        // Joined once, at the first call, and kept for the life of the process, as the returned
        // span requires.
        static const auto table = joined(documentMembers, std::array<Member<OutputDocumentObject>, 3>{{
            {L"Marked", 0, [](OutputDocumentObject& self, const Arguments&, Result& result) {
                 result.set(self.host().isMarked(self.document()));
             }, [](OutputDocumentObject& self, const Arguments& arguments) {
                 self.host().setMarked(self.document(), arguments.flagValue());
             }},
            {L"Items", 0, [](OutputDocumentObject& self, const Arguments&, Result& result) {
                 // Checks that the document is still open, so that Items on a closed one raises
                 // here and not at the first use of the collection.
                 self.document();
                 result.set(makeObject<OutputItemsObject>(self.sharedContext(), self.held()));
             }, nullptr},
            {L"SaveAs", 1, [](OutputDocumentObject& self, const Arguments& arguments, Result&) {
                 self.host().saveAs(self.document(), arguments.utf8(0));
             }, nullptr},
        }});
        return table;
    }
};

// Turns a script's index into an open document. With 2 documents open, 0 and 1 are accepted, while
// 2 and -1 raise HostOutOfRange; with none open, every index raises. The sign is tested before the
// cast to an unsigned type. The result refers to the document itself, not to its slot in the list.
template <class Documents>
auto& documentAt(const Documents& documents, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= documents.size())
        runtime::raise(ErrorCode::HostOutOfRange, "document " + std::to_string(index) + " of " +
                                                      std::to_string(documents.size()) + " open documents");
    return *documents[static_cast<std::size_t>(index)];
}

// The open documents of one kind, in the order they were opened.
template <class Object, class Document>
class DocumentListObject final : public CollectionObject<DocumentListObject<Object, Document>> {
public:
    using Base = CollectionObject<DocumentListObject<Object, Document>>;
    explicit DocumentListObject(std::shared_ptr<HostContext> context) : Base(std::move(context)) {}
    // Both choices are named constants, so the reference binds to one of them and not to a
    // temporary.
    static constexpr const GUID& interfaceId =
        std::is_same_v<Document, engine::DataDocument> ? dataDocumentListInterfaceId : outputDocumentListInterfaceId;
    static typename Base::Members members() { return Base::collectionMembers; }

    // Counted from the engine's list at each call, since this object keeps no list of its own. The
    // same index can therefore give another document after one is opened or closed.
    std::int32_t count() const { return static_cast<std::int32_t>(documents().size()); }
    ComPtr<IDispatch> item(std::int32_t index) {
        return makeObject<Object>(this->sharedContext(), this->host().hold(documentAt(documents(), index)));
    }

private:
    // The two lists have different types. Only the branch that is kept takes part in deducing the
    // return type, so a plain if would not compile here.
    const auto& documents() const {
        if constexpr (std::is_same_v<Document, engine::DataDocument>)
            return this->engine().dataDocuments();
        else
            return this->engine().outputDocuments();
    }
};

using DataDocumentListObject = DocumentListObject<DataDocumentObject, engine::DataDocument>;
using OutputDocumentListObject = DocumentListObject<OutputDocumentObject, engine::OutputDocument>;

// The root object, from which a client reaches the others. It is left open to derivation for the
// running object table's variant, which passes false for counted.
class ApplicationObject : public DispatchObjectOf<ApplicationObject> {
public:
    explicit ApplicationObject(std::shared_ptr<HostContext> context, bool counted = true)
        : DispatchObjectOf(std::move(context), counted) {}
    static constexpr const GUID& interfaceId = applicationInterfaceId;
    // With these two names, app.OutputDocuments(0) becomes Item(0) of the list. Members such as
    // OpenDataFile must stay out, or a call with the wrong number of arguments could open a file
    // before failing.
    bool givesCollection(std::size_t index) const override {
        const std::wstring_view name = members()[index].name;
        return name == L"DataDocuments" || name == L"OutputDocuments";
    }

    // Wraps a document that the host or engine refers to. The handle comes from host().hold, so
    // the wrapper does not depend on the reference staying valid. Document is deduced, and callers
    // name only the wrapper's type.
    template <class Object, class Document>
    void give(Document& document, Result& result) {
        result.set(makeObject<Object>(sharedContext(), host().hold(document)));
    }

    static Members members() {
        static const Member<ApplicationObject> table[] = {
            {L"OpenDataFile", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 self.give<DataDocumentObject>(self.host().openDataFile(arguments.utf8(0)), result);
             }, nullptr},
            {L"NewOutputDocument", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 self.give<OutputDocumentObject>(self.host().newOutputDocument(), result);
             }, nullptr},
            {L"OpenOutputFile", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 self.give<OutputDocumentObject>(self.host().openOutputFile(arguments.utf8(0)), result);
             }, nullptr},
            {L"RunCommands", 2, [](ApplicationObject& self, const Arguments& arguments, Result&) {
                 // The second argument says whether to wait. With False, the host keeps the
                 // commands and asks the process, through HostContext, to run them after the
                 // waiting calls are answered.
                 self.host().runCommands(arguments.utf8(0), arguments.flag(1));
             }, nullptr},
            {L"ShutDown", 0, [](ApplicationObject& self, const Arguments&, Result&) {
                 // Only asks the process to end; this call still returns to its client first.
                 self.context().process().shutDown();
             }, nullptr},
            {L"DataDocumentCount", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 result.set(static_cast<std::int32_t>(self.engine().dataDocuments().size()));
             }, nullptr},
            {L"GetDataDocument", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 // Goes through the same range check as DataDocuments(index), so both forms give
                 // the same document or the same error.
                 self.give<DataDocumentObject>(documentAt(self.engine().dataDocuments(), arguments.integer(0)), result);
             }, nullptr},
            {L"OutputDocumentCount", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 result.set(static_cast<std::int32_t>(self.engine().outputDocuments().size()));
             }, nullptr},
            {L"GetOutputDocument", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 self.give<OutputDocumentObject>(documentAt(self.engine().outputDocuments(), arguments.integer(0)),
                                                 result);
             }, nullptr},
            {L"DataDocuments", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 result.set(makeObject<DataDocumentListObject>(self.sharedContext()));
             }, nullptr},
            {L"OutputDocuments", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 result.set(makeObject<OutputDocumentListObject>(self.sharedContext()));
             }, nullptr},
        };
        return table;
    }
};

// The application object of the running object table. It is not counted itself: the table's
// weak registration must not keep the host. Each client that holds it (from GetObject) is an
// external connection that COM reports here, and counts as an object while it lasts.
class ActiveApplicationObject final : public ApplicationObject, public IExternalConnection {
public:
    explicit ActiveApplicationObject(std::shared_ptr<HostContext> context)
        : ApplicationObject(std::move(context), false) {}

    // Adds one interface to those of the base. The cast matters because IExternalConnection is a
    // second base with its own vtable, so its address differs from that of the IDispatch part. A
    // null object pointer or another id is left to the base.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object && IsEqualIID(id, IID_IExternalConnection)) {
            *object = static_cast<IExternalConnection*>(this);
            AddRef();
            return S_OK;
        }
        return ApplicationObject::QueryInterface(id, object);
    }
    // Both bases declare AddRef and Release; these overrides send calls through either interface
    // to the one reference count.
    ULONG STDMETHODCALLTYPE AddRef() override { return ApplicationObject::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ApplicationObject::Release(); }

    // Counts strong connections only. Two of them give 1 and then 2, with objectMade called each
    // time, so the process stays until both are released; other kinds leave the count as it is.
    DWORD STDMETHODCALLTYPE AddConnection(DWORD kind, DWORD) override {
        if (!(kind & EXTCONN_STRONG)) return connections_;
        context().process().objectMade();
        return ++connections_;
    }
    DWORD STDMETHODCALLTYPE ReleaseConnection(DWORD kind, DWORD, BOOL) override {
        // The test for 0 keeps an unmatched release from wrapping the unsigned count and from
        // calling objectGone without an earlier objectMade.
        if (!(kind & EXTCONN_STRONG) || connections_ == 0) return connections_;
        // The count goes down before the process is told, because objectGone for the last object
        // is what lets the process end.
        --connections_;
        context().process().objectGone();
        return connections_;
    }

private:
    // Strong connections from clients, kept apart from the COM reference count, which also
    // includes references that must not hold the process.
    DWORD connections_ = 0;
};

}  // namespace

// Makes a counted application object, so the process lasts at least as long as a client keeps it.
ComPtr<IDispatch> makeApplication(std::shared_ptr<HostContext> context) {
    return makeObject<ApplicationObject>(std::move(context));
}

// The caller receives the object's first reference. Holding it does not keep the process; only
// strong connections reported through AddConnection do.
ComPtr<IDispatch> makeActiveApplication(std::shared_ptr<HostContext> context) {
    return ComPtr<IDispatch>::adopt(static_cast<ApplicationObject*>(new ActiveApplicationObject(std::move(context))));
}

}  // namespace host::com
