#include "host/com/host_objects.h"

#include "host/engine/kno.h"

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

// The window properties and the path that both kinds of document have.
template <class Self, class Document>
class DocumentObject : public DispatchObjectOf<Self> {
public:
    DocumentObject(std::shared_ptr<HostContext> context, Document& document)
        : DispatchObjectOf<Self>(std::move(context)), document_(document) {}
    Document& document() const noexcept { return document_; }

    template <std::int32_t engine::WindowPlacement::*field>
    static void readWindow(Self& self, const Arguments&, Result& result) {
        result.set(self.document().window.*field);
    }
    template <std::int32_t engine::WindowPlacement::*field>
    static void writeWindow(Self& self, const Arguments& arguments) {
        self.document().window.*field = arguments.integerValue();
    }
    static void readVisible(Self& self, const Arguments&, Result& result) {
        result.set(self.document().window.visible);
    }
    static void writeVisible(Self& self, const Arguments& arguments) {
        self.document().window.visible = arguments.flagValue();
    }
    static void readPath(Self& self, const Arguments&, Result& result) {
        result.set(std::string_view(self.document().path()));
    }

    // The members that both kinds of document list first.
    using Window = engine::WindowPlacement;
    static constexpr std::array<Member<Self>, 7> windowMembers = {{
        {L"WindowState", 0, &readWindow<&Window::state>, &writeWindow<&Window::state>},
        {L"Left", 0, &readWindow<&Window::left>, &writeWindow<&Window::left>},
        {L"Top", 0, &readWindow<&Window::top>, &writeWindow<&Window::top>},
        {L"Width", 0, &readWindow<&Window::width>, &writeWindow<&Window::width>},
        {L"Height", 0, &readWindow<&Window::height>, &writeWindow<&Window::height>},
        {L"Visible", 0, &readVisible, &writeVisible},
        {L"Path", 0, &readPath, nullptr},
    }};

private:
    Document& document_;
};

class DataDocumentObject final : public DocumentObject<DataDocumentObject, engine::DataDocument> {
public:
    using DocumentObject::DocumentObject;
    static Members members() {
        return windowMembers;
    }
};

// A pivot table and its cells answer only while their item stays activated.
engine::PivotTable& activatedTable(engine::OutputItem& item) {
    if (!item.isActivated() || !item.pivotTable())
        runtime::raise(ErrorCode::HostNotActivated,
                       std::string_view("the table's item was deactivated; activate the item again to edit it"));
    return *item.pivotTable();
}

class DataCellsObject final : public DispatchObjectOf<DataCellsObject> {
public:
    DataCellsObject(std::shared_ptr<HostContext> context, engine::OutputItem& item)
        : DispatchObjectOf(std::move(context)), item_(item) {}
    engine::PivotTable& table() const { return activatedTable(item_); }

    static Members members() {
        static const Member<DataCellsObject> table[] = {
            {L"RowCount", 0, [](DataCellsObject& self, const Arguments&, Result& result) {
                 result.set(self.table().rowCount());
             }, nullptr},
            {L"ColumnCount", 0, [](DataCellsObject& self, const Arguments&, Result& result) {
                 result.set(self.table().columnCount());
             }, nullptr},
            {L"SetCellHidden", 3, [](DataCellsObject& self, const Arguments& arguments, Result&) {
                 self.table().setCellHidden(arguments.integer(0), arguments.integer(1), arguments.flag(2));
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
    engine::OutputItem& item_;
};

class PivotTableObject final : public DispatchObjectOf<PivotTableObject> {
public:
    PivotTableObject(std::shared_ptr<HostContext> context, engine::OutputItem& item)
        : DispatchObjectOf(std::move(context)), item_(item) {}

    static Members members() {
        static const Member<PivotTableObject> table[] = {
            {L"GetDataCells", 0, [](PivotTableObject& self, const Arguments&, Result& result) {
                 activatedTable(self.item_);
                 result.set(makeObject<DataCellsObject>(self.sharedContext(), self.item_));
             }, nullptr},
        };
        return table;
    }

private:
    engine::OutputItem& item_;
};

const char* itemTypeName(engine::ItemType type) {
    switch (type) {
    case engine::ItemType::Log: return "log";
    case engine::ItemType::Title: return "title";
    case engine::ItemType::Notes: return "notes item";
    case engine::ItemType::Text: return "text item";
    case engine::ItemType::PivotTable: return "pivot table";
    }
    return "item";
}

class OutputItemObject final : public DispatchObjectOf<OutputItemObject> {
public:
    OutputItemObject(std::shared_ptr<HostContext> context, engine::OutputItem& item)
        : DispatchObjectOf(std::move(context)), item_(item) {}

    static Members members() {
        static const Member<OutputItemObject> table[] = {
            {L"ItemType", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 result.set(self.item_.typeCode());
             }, nullptr},
            {L"Label", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 result.set(std::string_view(self.item_.label()));
             }, nullptr},
            {L"Selected", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 result.set(self.item_.isSelected());
             }, [](OutputItemObject& self, const Arguments& arguments) {
                 self.item_.setSelected(arguments.flagValue());
             }},
            // Only a pivot table opens for editing; any other item stays as it was and says why.
            {L"Activate", 0, [](OutputItemObject& self, const Arguments&, Result& result) {
                 if (!self.item_.pivotTable())
                     runtime::raise(ErrorCode::HostNotActivated,
                                    std::string("the item is a ") + itemTypeName(self.item_.type()) +
                                        ", not a pivot table; only a pivot table opens for editing");
                 self.item_.activate();
                 result.set(makeObject<PivotTableObject>(self.sharedContext(), self.item_));
             }, nullptr},
            {L"Deactivate", 0, [](OutputItemObject& self, const Arguments&, Result&) {
                 self.item_.deactivate();
             }, nullptr},
        };
        return table;
    }

private:
    engine::OutputItem& item_;
};

class OutputItemsObject final : public DispatchObjectOf<OutputItemsObject> {
public:
    OutputItemsObject(std::shared_ptr<HostContext> context, engine::OutputDocument& document)
        : DispatchObjectOf(std::move(context)), document_(document) {}

    static Members members() {
        static const Member<OutputItemsObject> table[] = {
            {L"Count", 0, [](OutputItemsObject& self, const Arguments&, Result& result) {
                 result.set(self.document_.count());
             }, nullptr},
            {L"GetItem", 1, [](OutputItemsObject& self, const Arguments& arguments, Result& result) {
                 engine::OutputItem& item = self.document_.item(arguments.integer(0));
                 result.set(makeObject<OutputItemObject>(self.sharedContext(), item));
             }, nullptr},
        };
        return table;
    }

private:
    engine::OutputDocument& document_;
};

class OutputDocumentObject final : public DocumentObject<OutputDocumentObject, engine::OutputDocument> {
public:
    using DocumentObject::DocumentObject;

    // Marked is the designation: the one output document that receives the output of commands.
    static void readMarked(OutputDocumentObject& self, const Arguments&, Result& result) {
        result.set(self.engine().designatedOutputDocument() == &self.document());
    }
    static void writeMarked(OutputDocumentObject& self, const Arguments& arguments) {
        if (arguments.flagValue()) {
            self.engine().setDesignatedOutputDocument(self.document());
        } else if (self.engine().designatedOutputDocument() == &self.document()) {
            // Some output document always receives the output, as on the host we stand in for.
            runtime::raise(ErrorCode::HostFailed, std::string_view("the designated output document cannot be "
                                                                   "unmarked; mark another one instead"));
        }
    }

    static Members members() {
        static const auto table = joined(windowMembers, std::array<Member<OutputDocumentObject>, 3>{{
            {L"Marked", 0, &readMarked, &writeMarked},
            {L"Items", 0, [](OutputDocumentObject& self, const Arguments&, Result& result) {
                 result.set(makeObject<OutputItemsObject>(self.sharedContext(), self.document()));
             }, nullptr},
            {L"SaveAs", 1, [](OutputDocumentObject& self, const Arguments& arguments, Result&) {
                 self.engine().saveOutputDocument(self.document(), arguments.utf8(0));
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

    static Members members() {
        static const Member<ApplicationObject> table[] = {
            {L"OpenDataFile", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 engine::DataDocument& document = self.engine().openDataFile(arguments.utf8(0));
                 result.set(makeObject<DataDocumentObject>(self.sharedContext(), document));
             }, nullptr},
            {L"NewOutputDocument", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 engine::OutputDocument& document = self.engine().newOutputDocument();
                 result.set(makeObject<OutputDocumentObject>(self.sharedContext(), document));
             }, nullptr},
            {L"OpenOutputFile", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 engine::OutputDocument& document = self.engine().openOutputFile(arguments.utf8(0));
                 result.set(makeObject<OutputDocumentObject>(self.sharedContext(), document));
             }, nullptr},
            {L"RunCommands", 2, [](ApplicationObject& self, const Arguments& arguments, Result&) {
                 self.context().runCommands(arguments.utf8(0), arguments.flag(1));
             }, nullptr},
            {L"ShutDown", 0, [](ApplicationObject& self, const Arguments&, Result&) {
                 self.context().process().shutDown();
             }, nullptr},
            {L"DataDocumentCount", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 result.set(static_cast<std::int32_t>(self.engine().dataDocuments().size()));
             }, nullptr},
            {L"GetDataDocument", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 auto& document = documentAt(self.engine().dataDocuments(), arguments.integer(0));
                 result.set(makeObject<DataDocumentObject>(self.sharedContext(), document));
             }, nullptr},
            {L"OutputDocumentCount", 0, [](ApplicationObject& self, const Arguments&, Result& result) {
                 result.set(static_cast<std::int32_t>(self.engine().outputDocuments().size()));
             }, nullptr},
            {L"GetOutputDocument", 1, [](ApplicationObject& self, const Arguments& arguments, Result& result) {
                 auto& document = documentAt(self.engine().outputDocuments(), arguments.integer(0));
                 result.set(makeObject<OutputDocumentObject>(self.sharedContext(), document));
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
