#include "host/com/host_objects.h"

#include <algorithm>
#include <array>
#include <string>

namespace host::com {
namespace {

using runtime::ErrorCode;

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
    Document& document() const { return document_.get(); }
    const core::Held<Document>& held() const noexcept { return document_; }

    template <core::WindowSetting setting>
    static void readWindow(Self& self, const Arguments&, Result& result) {
        result.set(core::windowValue(self.document().window, setting));
    }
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
    static void close(Self& self, const Arguments&, Result&) { self.host().closeForCaller(self.document()); }

    // The members that both kinds of document list first.
    using Setting = core::WindowSetting;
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

class DataDocumentObject final : public DocumentObject<DataDocumentObject, engine::DataDocument> {
public:
    using DocumentObject::DocumentObject;
    static Members members() { return documentMembers; }
};

class DataCellsObject final : public DispatchObjectOf<DataCellsObject> {
public:
    DataCellsObject(std::shared_ptr<HostContext> context, core::HeldItem item)
        : DispatchObjectOf(std::move(context)), item_(std::move(item)) {}
    engine::PivotTable& table() const { return core::Host::activatedTable(item_.get()); }

    static Members members() {
        static const Member<DataCellsObject> table[] = {
            {L"RowCount", 0, [](DataCellsObject& self, const Arguments&, Result& result) {
                 result.set(self.table().rowCount());
             }, nullptr},
            {L"ColumnCount", 0, [](DataCellsObject& self, const Arguments&, Result& result) {
                 result.set(self.table().columnCount());
             }, nullptr},
            {L"SetCellHidden", 3, [](DataCellsObject& self, const Arguments& arguments, Result&) {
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

class PivotTableObject final : public DispatchObjectOf<PivotTableObject> {
public:
    PivotTableObject(std::shared_ptr<HostContext> context, core::HeldItem item)
        : DispatchObjectOf(std::move(context)), item_(std::move(item)) {}

    static Members members() {
        static const Member<PivotTableObject> table[] = {
            {L"GetDataCells", 0, [](PivotTableObject& self, const Arguments&, Result& result) {
                 core::Host::activatedTable(self.item_.get());
                 result.set(makeObject<DataCellsObject>(self.sharedContext(), self.item_));
             }, nullptr},
        };
        return table;
    }

private:
    core::HeldItem item_;
};

class OutputItemObject final : public DispatchObjectOf<OutputItemObject> {
public:
    OutputItemObject(std::shared_ptr<HostContext> context, core::HeldItem item)
        : DispatchObjectOf(std::move(context)), item_(std::move(item)) {}

    static Members members() {
        static const Member<OutputItemObject> table[] = {
            {L"ItemType", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 result.set(self.item_.get().typeCode());
             }, nullptr},
            {L"Label", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 result.set(std::string_view(self.item_.get().label()));
             }, nullptr},
            {L"Selected", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 result.set(self.item_.get().isSelected());
             }, [](OutputItemObject& self, const Arguments& arguments) {
                 self.host().setSelected(self.item_.document.get(), self.item_.get(), arguments.flagValue());
             }},
            {L"Activate", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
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

class OutputItemsObject final : public DispatchObjectOf<OutputItemsObject> {
public:
    OutputItemsObject(std::shared_ptr<HostContext> context, core::Held<engine::OutputDocument> document)
        : DispatchObjectOf(std::move(context)), document_(std::move(document)) {}

    static Members members() {
        static const Member<OutputItemsObject> table[] = {
            {L"Count", 0, [](OutputItemsObject& self, const Arguments&, Result& result) {
                 result.set(self.document_.get().count());
             }, nullptr},
            {L"GetItem", 1, [](OutputItemsObject& self, const Arguments& arguments, Result& result) {
                 const std::int32_t index = arguments.integer(0);
                 self.document_.get().item(index);
                 result.set(makeObject<OutputItemObject>(self.sharedContext(), core::HeldItem{self.document_, index}));
             }, nullptr},
        };
        return table;
    }

private:
    core::Held<engine::OutputDocument> document_;
};

class OutputDocumentObject final : public DocumentObject<OutputDocumentObject, engine::OutputDocument> {
public:
    using DocumentObject::DocumentObject;

    static Members members() {
        static const auto table = joined(documentMembers, std::array<Member<OutputDocumentObject>, 3>{{
            {L"Marked", 0, [](OutputDocumentObject& self, const Arguments&, Result& result) {
                 result.set(self.host().isMarked(self.document()));
             }, [](OutputDocumentObject& self, const Arguments& arguments) {
                 self.host().setMarked(self.document(), arguments.flagValue());
             }},
            {L"Items", 0, [](OutputDocumentObject& self, const Arguments&, Result& result) {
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

template <class Documents>
auto& documentAt(const Documents& documents, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= documents.size())
        runtime::raise(ErrorCode::HostOutOfRange, "document " + std::to_string(index) + " of " +
                                                      std::to_string(documents.size()) + " open documents");
    return *documents[static_cast<std::size_t>(index)];
}

class ApplicationObject final : public DispatchObjectOf<ApplicationObject> {
public:
    explicit ApplicationObject(std::shared_ptr<HostContext> context) : DispatchObjectOf(std::move(context)) {}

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
                 self.host().runCommands(arguments.utf8(0), arguments.flag(1));
             }, nullptr},
            {L"ShutDown", 0, [](ApplicationObject& self, const Arguments&, Result&) {
                 self.context().process().shutDown();
             }, nullptr},
            {L"DataDocumentCount", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 result.set(static_cast<std::int32_t>(self.engine().dataDocuments().size()));
             }, nullptr},
            {L"GetDataDocument", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 self.give<DataDocumentObject>(documentAt(self.engine().dataDocuments(), arguments.integer(0)), result);
             }, nullptr},
            {L"OutputDocumentCount", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 result.set(static_cast<std::int32_t>(self.engine().outputDocuments().size()));
             }, nullptr},
            {L"GetOutputDocument", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 self.give<OutputDocumentObject>(documentAt(self.engine().outputDocuments(), arguments.integer(0)),
                                                 result);
             }, nullptr},
        };
        return table;
    }
};

}  // namespace

ComPtr<IDispatch> makeApplication(std::shared_ptr<HostContext> context) {
    return makeObject<ApplicationObject>(std::move(context));
}

}  // namespace host::com
