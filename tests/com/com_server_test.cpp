// The host's COM pieces in one process, with no server: run-time errors and HRESULTs both ways,
// the objects' dispatch rules, and the registration against keys of the test's own.
#include "host/com/dispatch_object.h"
#include "host/com/host_class.h"
#include "host/com/host_objects.h"
#include "host/com/host_registration.h"
#include "host/engine/data/sample_data.h"
#include "platform/win32/com/com_dispatch.h"
#include "platform/win32/com/com_errors.h"
#include "support/text_printing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform::com;
using host::com::ServerProcess;
using runtime::ErrorCode;
using runtime::RuntimeError;
using runtime::Text;
using ::testing::HasSubstr;

// The number that a client sees for the code, taken from the run-time table, so the expected
// values follow the table if it changes.
std::int32_t numberOf(ErrorCode code) { return runtime::standardError(code).number; }

// Clears an EXCEPINFO that a call filled.
struct Exception {
    // Starts zeroed. SysFreeString accepts null, so the destructor is right for a call that filled
    // every string, some of them or none.
    EXCEPINFO info{};
    ~Exception() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
};

// Every error of the run-time table, raised by the server and read by the client.
class AStandardError : public ::testing::TestWithParam<runtime::StandardError> {};

TEST_P(AStandardError, CrossesAsItsNumberAndDescription) {
    // The detail makes the description longer than the table's text, so the comparison below also
    // shows that the detail crosses.
    const RuntimeError raised(GetParam().code, std::string_view("with a detail"));
    Exception exception;
    // Plays the server's part: it puts the error in the EXCEPINFO and returns the HRESULT that
    // tells a caller to look there.
    ASSERT_EQ(host::com::raiseToCaller(raised, &exception.info), DISP_E_EXCEPTION);
    EXPECT_EQ(textOf(exception.info.bstrSource), u"Kestrum.Application");
    // An scode that is no failure would not mark the EXCEPINFO as describing an error by that
    // field.
    EXPECT_TRUE(FAILED(exception.info.scode));

    // Plays the client's part on the very structure that the server filled. No COM call lies
    // between, so a difference can come from the two conversions alone.
    const RuntimeError received = callError(DISP_E_EXCEPTION, &exception.info, L"Member");
    EXPECT_EQ(received.number(), raised.number());
    EXPECT_EQ(received.description(), raised.description());
}

// Copies the rows into a vector so that each one becomes a test case; a row added to the table is
// covered with no change here.
std::vector<runtime::StandardError> everyStandardError() {
    std::size_t count = 0;
    const runtime::StandardError* rows = runtime::standardErrors(&count);
    return {rows, rows + count};
}

INSTANTIATE_TEST_SUITE_P(Table, AStandardError, ::testing::ValuesIn(everyStandardError()),
                         [](const ::testing::TestParamInfo<runtime::StandardError>& info) {
                             // The row's name becomes part of the test's name, so GoogleTest needs
                             // it to be unique and made of letters and digits.
                             return std::string(info.param.name);
                         });

// A failed call's HRESULT, as the client reports it.
struct FailureCase {
    const char* name;
    HRESULT result;
    std::int32_t number;
    // Matched as a part, so a case can look for the text of the error, the name of the HRESULT or
    // the name of the member.
    const char* description;  // a part of it
};

class ACallFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ACallFailure, BecomesThePlatformsError) {
    // No EXCEPINFO is given, so the number and the text must be worked out from the HRESULT and
    // the member's name.
    const RuntimeError error = callError(GetParam().result, nullptr, L"GetItem");
    EXPECT_EQ(error.number(), GetParam().number);
    EXPECT_THAT(error.descriptionUtf8(), HasSubstr(GetParam().description));
}

// The results that say the server is gone all become 462. A result of the form 0x800Axxxx carries
// the run-time number in its low word: 0x800A0035 gives 0x35 = 53. The result 0x80040002 is itself
// the number of a host error and keeps it. A result that fits no rule, such as E_FAIL, stays the
// error number as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ACallFailure,
    ::testing::Values(
        FailureCase{"ServerDisconnected", RPC_E_DISCONNECTED, 462, "RPC_E_DISCONNECTED"},
        FailureCase{"ServerUnavailable", HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), 462, "during GetItem"},
        FailureCase{"CallFailedAsTheServerDied", HRESULT_FROM_WIN32(RPC_S_CALL_FAILED), 462, "RPC_S_CALL_FAILED"},
        FailureCase{"FaultInTheServer", RPC_E_SERVERFAULT, 462, "RPC_E_SERVERFAULT"},
        FailureCase{"UnknownName", DISP_E_UNKNOWNNAME, 438, "does not support the property or method GetItem"},
        FailureCase{"MemberNotFound", DISP_E_MEMBERNOTFOUND, 438, "GetItem"},
        FailureCase{"ArgumentOfTheWrongType", DISP_E_TYPEMISMATCH, 13, "GetItem"},
        FailureCase{"WrongNumberOfArguments", DISP_E_BADPARAMCOUNT, 5, "DISP_E_BADPARAMCOUNT"},
        FailureCase{"ArgumentOutOfItsRange", DISP_E_OVERFLOW, 6, "out of the range"},
        FailureCase{"NoMemory", E_OUTOFMEMORY, 7, "Out of memory"},
        FailureCase{"ControlFacilityNumber", static_cast<HRESULT>(0x800A0035), 53, "File not found"},
        FailureCase{"HostErrorNumberAsTheResult", static_cast<HRESULT>(0x80040002),
                    runtime::standardError(ErrorCode::HostBadPath).number, "The host cannot open the file"},
        FailureCase{"AnyOtherResult", E_FAIL, static_cast<std::int32_t>(E_FAIL), "Automation error in GetItem"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// What a server may put in an EXCEPINFO besides our own form.
TEST(AServerException, TakesWCodeWhenScodeIsZero) {
    // Every other field stays zero or null. With no description from the server, the text expected
    // below has to be supplied by the client for the number.
    Exception exception;
    exception.info.wCode = 1009;
    const RuntimeError error = callError(DISP_E_EXCEPTION, &exception.info, L"Open");
    EXPECT_EQ(error.number(), 1009);
    EXPECT_EQ(error.descriptionUtf8(), "The registry file is damaged");
}

// Stands in for a server that delays the details until the client asks. The low word of 0x800A01AD
// is 0x1AD = 429, the number that the test expects. The string is handed over to the EXCEPINFO,
// whose owner frees it.
HRESULT STDAPICALLTYPE fillInLater(EXCEPINFO* info) {
    info->scode = static_cast<SCODE>(0x800A01AD);
    info->bstrDescription = SysAllocString(L"no such server here");
    return S_OK;
}

TEST(AServerException, FillsInADeferredExceptionBeforeReadingIt) {
    Exception exception;
    // The callback is all that is set. A client that read the fields without calling it would find
    // an scode of 0 and no description.
    exception.info.pfnDeferredFillIn = &fillInLater;
    const RuntimeError error = callError(DISP_E_EXCEPTION, &exception.info, L"Open");
    EXPECT_EQ(error.number(), 429);
    EXPECT_EQ(error.descriptionUtf8(), "no such server here");
}

TEST(ACreationFailure, NamesTheClassTheCauseAndTheFix) {
    // CO_E_CLASSSTRING is what CLSIDFromProgID gives for a ProgID that is not registered. The
    // error must name the function and the result, and also the command that registers the host.
    const RuntimeError error = creationError(CO_E_CLASSSTRING, "CLSIDFromProgID", u"Kestrum.Application");
    EXPECT_EQ(error.number(), 429);
    EXPECT_THAT(error.descriptionUtf8(),
                HasSubstr("Kestrum.Application: CLSIDFromProgID failed with CO_E_CLASSSTRING"));
    EXPECT_THAT(error.descriptionUtf8(), HasSubstr("kestrum-host.exe /RegServer"));
}

// The host's objects called in this process, each counted while it lives.
class CountingProcess : public ServerProcess {
public:
    // Goes up with each object and down when it goes, so it reads 0 exactly when the two calls
    // have balanced.
    void objectMade() override { ++live; }
    void objectGone() override { --live; }
    void callArrived() override {}
    // Counts the request instead of acting on it, because ending the process here would end the
    // test program.
    void shutDown() override { ++shutDowns; }
    // Nothing runs from here. A test that wants the commands to run calls runPendingCommand
    // itself, in the place of a message loop.
    void schedulePendingCommands() override { ++scheduled; }

    int live = 0;
    int shutDowns = 0;
    int scheduled = 0;
};

// The result of CreateDirectoryW is not looked at, so a second call with the same name in the same
// process gives back the existing folder. ARegistration relies on that, since each of its tests
// asks for the same one.
std::wstring temporaryFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + name + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

class AHostObject : public ::testing::Test {
protected:
    // Writes the sample files once for a suite and not for each test. ARefusedCall inherits this,
    // so its suite writes them again to the same folder.
    static void SetUpTestSuite() {
        folder() = temporaryFolder(L"com_server_test_data_");
        host::engine::writeSampleData(runtime::toUtf8(textOf(folder())));
    }
    // A function's static, so the folder name is shared between the static setup and the tests of
    // each fixture object.
    static std::wstring& folder() {
        static std::wstring path;
        return path;
    }
    Text sampleFile() const { return textOf(folder() + L"\\Employee data.sav"); }

    // Declared before the context, which is built with it. Members are destroyed in reverse order,
    // so the application and the context go first and can still report their end to a living
    // process.
    CountingProcess process;
    std::shared_ptr<host::com::HostContext> context = std::make_shared<host::com::HostContext>(process);
    // Optional so that a test can drop the application before the fixture ends and look at the
    // count of live objects afterwards.
    std::optional<DispatchClient> application{DispatchClient(host::com::makeApplication(context))};

    // The Variant is often a temporary that dies with the calling statement, while the client
    // returned here is used long after it, so the client holds a reference of its own.
    static DispatchClient objectOf(const Variant& result) { return DispatchClient(objectResult(result, L"")); }

    // The row counts of the pivot tables among the items, in document order.
    static std::vector<std::int32_t> tableRows(const DispatchClient& items) {
        // Activates each table in turn, which is the way to its cells, and so changes the state of
        // the items while it runs.
        std::vector<std::int32_t> rows;
        const std::int32_t count = integerResult(items.get(L"Count"), L"");
        for (std::int32_t index = 0; index < count; ++index) {
            const DispatchClient item = objectOf(items.get(L"GetItem", {Variant::integer(index)}));
            // Items of other types are passed over, because activating one raises an error instead
            // of giving an object.
            if (integerResult(item.get(L"ItemType"), L"") != 5) continue;
            const DispatchClient cells = objectOf(objectOf(item.get(L"Activate")).get(L"GetDataCells"));
            rows.push_back(integerResult(cells.get(L"RowCount"), L""));
            // Comes after the row count is read, since the cells of a deactivated table refuse
            // every question.
            item.call(L"Deactivate");
        }
        return rows;
    }
};

TEST_F(AHostObject, ReleasesEveryObjectThatACallGave) {
    {
        // The client for the data document is dropped at once. The document stays open all the
        // same, and the command below finds its variables.
        objectOf(application->get(L"OpenDataFile", {Variant::text(sampleFile())}));
        const DispatchClient output = objectOf(application->get(L"NewOutputDocument"));
        application->call(L"RunCommands",
                          {Variant::text(u"CORRELATIONS /VARIABLES=educ salary ."), Variant::flag(true)});
        // Two variables with three rows each give 6 rows.
        EXPECT_EQ(tableRows(objectOf(output.get(L"Items"))), std::vector<std::int32_t>{6});
        // Proves that objects are counted at all; without it a counter that stayed at 0 would
        // satisfy the last check.
        EXPECT_GT(process.live, 0);
    }
    // The inner scope has already released the output document, so the application is the last
    // object that the test holds. What is still counted after this was not released by a call that
    // handed it out.
    application.reset();
    EXPECT_EQ(process.live, 0);
}

TEST_F(AHostObject, FindsNamesWhateverTheirCase) {
    // Matching without regard to case is what clients written in Basic expect, as they may pass a
    // name in whatever case the source has.
    EXPECT_EQ(integerResult(application->get(L"outputdocumentcount"), L""), 0);
    EXPECT_EQ(integerResult(application->get(L"OUTPUTDOCUMENTCOUNT"), L""), 0);
}

TEST_F(AHostObject, ConvertsArgumentsAsThePlatformDoes) {
    objectOf(application->get(L"NewOutputDocument"));
    // The index is passed as text although the member takes a number, so the dispatch has to
    // convert it before the call.
    const DispatchClient document = objectOf(application->get(L"GetOutputDocument", {Variant::text(u"0")}));
    document.put(L"Left", Variant::text(u"120"));
    // COM writes true as -1, and a client may pass that as a plain integer. It must come back as a
    // flag that is set.
    document.put(L"Visible", Variant::integer(-1));
    EXPECT_EQ(integerResult(document.get(L"Left"), L""), 120);
    EXPECT_TRUE(flagResult(document.get(L"Visible"), L""));
}

TEST_F(AHostObject, LeavesCommandsThatAreNotWaitedForToTheLoop) {
    objectOf(application->get(L"OpenDataFile", {Variant::text(sampleFile())}));
    const DispatchClient items = objectOf(objectOf(application->get(L"NewOutputDocument")).get(L"Items"));
    application->call(L"RunCommands", {Variant::text(u"CORRELATIONS /VARIABLES=educ salary ."), Variant::flag(false)});
    // The host asks its process to schedule the work once, and the document is still empty on the
    // next line because nothing has run it.
    EXPECT_EQ(process.scheduled, 1);
    EXPECT_EQ(integerResult(items.get(L"Count"), L""), 0);
    // Does what the process's loop would do later, and the table then appears in an items object
    // that was fetched before the run.
    context->runPendingCommand();
    EXPECT_EQ(tableRows(items), (std::vector<std::int32_t>{6}));
}

// The number of the run-time error that the call raised across IDispatch, or 0.
std::int32_t errorNumberOf(const std::function<void()>& call) {
    // Catches run-time errors alone. Another exception passes through and fails the test, instead
    // of being mistaken for a call that raised nothing.
    try {
        call();
    } catch (const RuntimeError& error) {
        return error.number();
    }
    return 0;
}

TEST_F(AHostObject, RaisesNoSuchObjectFromEveryObjectOfAClosedDocument) {
    const DispatchClient data = objectOf(application->get(L"OpenDataFile", {Variant::text(sampleFile())}));
    const DispatchClient output = objectOf(application->get(L"NewOutputDocument"));
    application->call(L"RunCommands", {Variant::text(u"CORRELATIONS /VARIABLES=educ salary ."), Variant::flag(true)});
    const DispatchClient items = objectOf(output.get(L"Items"));
    // Item 3 is the table in the output of this command: the next line activates it, which other
    // items refuse.
    const DispatchClient item = objectOf(items.get(L"GetItem", {Variant::integer(3)}));
    const DispatchClient cells = objectOf(objectOf(item.get(L"Activate")).get(L"GetDataCells"));
    // Every object below was fetched before this, so each check goes through a reference that is
    // still held to a document that is gone.
    output.call(L"Close");
    data.call(L"Close");

    const std::int32_t gone = numberOf(ErrorCode::HostNoSuchObject);
    EXPECT_EQ(errorNumberOf([&] { output.get(L"Path"); }), gone);
    // Closing a second time is refused like any other call and is not silently accepted.
    EXPECT_EQ(errorNumberOf([&] { output.call(L"Close"); }), gone);
    EXPECT_EQ(errorNumberOf([&] { items.get(L"Count"); }), gone);
    EXPECT_EQ(errorNumberOf([&] { item.get(L"Label"); }), gone);
    EXPECT_EQ(errorNumberOf([&] { cells.get(L"RowCount"); }), gone);
    // Setting a property must be refused as well as reading one, and the data document must behave
    // as the output document does.
    EXPECT_EQ(errorNumberOf([&] { data.put(L"Left", Variant::integer(10)); }), gone);
    // The application itself goes on answering, and both documents have left its lists.
    EXPECT_EQ(integerResult(application->get(L"OutputDocumentCount"), L""), 0);
    EXPECT_EQ(integerResult(application->get(L"DataDocumentCount"), L""), 0);
}

TEST_F(AHostObject, RaisesNoSuchObjectFromTheCellsOfADeactivatedTable) {
    objectOf(application->get(L"OpenDataFile", {Variant::text(sampleFile())}));
    const DispatchClient output = objectOf(application->get(L"NewOutputDocument"));
    application->call(L"RunCommands", {Variant::text(u"CORRELATIONS /VARIABLES=educ salary ."), Variant::flag(true)});
    const DispatchClient item = objectOf(objectOf(output.get(L"Items")).get(L"GetItem", {Variant::integer(3)}));
    const DispatchClient cells = objectOf(objectOf(item.get(L"Activate")).get(L"GetDataCells"));
    // Here the document stays open and only the table is deactivated, so the error comes from the
    // end of the activation and not from a closed document.
    item.call(L"Deactivate");
    EXPECT_EQ(errorNumberOf([&] { cells.get(L"RowCount"); }), numberOf(ErrorCode::HostNoSuchObject));
}

// What the Win32 windows will listen to: the changes made through COM.
class RecordingObserver final : public host::core::ChangeObserver {
public:
    // Each callback adds one line to heard, so the test can compare what happened and in which
    // order. The documents passed in are not kept, since they may be gone by the time the test
    // looks.
    void dataDocumentAdded(host::engine::DataDocument&) override { heard.push_back("data added"); }
    void outputDocumentAdded(host::engine::OutputDocument&) override { heard.push_back("output added"); }
    void windowChanged(const host::engine::DataDocument&) override { heard.push_back("data window"); }
    void windowChanged(const host::engine::OutputDocument&) override { heard.push_back("output window"); }
    void outputChanged(const host::engine::OutputDocument&, host::core::OutputChange) override {
        heard.push_back("output changed");
    }
    void designationChanged() override { heard.push_back("designation"); }
    void outputDocumentClosing(const host::engine::OutputDocument&) override { heard.push_back("output closing"); }
    bool releasesClosedDocuments() const override { return true; }

    std::vector<std::string> heard;
};

TEST_F(AHostObject, TellsTheObserverOfTheHostOfEachChangeMadeThroughIt) {
    RecordingObserver observer;
    // The host is given a bare pointer to a local object, which is destroyed before the fixture's
    // context.
    context->host().setObserver(&observer);
    const DispatchClient output = objectOf(application->get(L"NewOutputDocument"));
    output.put(L"WindowState", Variant::integer(2));
    output.call(L"Close");
    // Taken away before the observer goes out of scope, so that the host is not left with a
    // pointer to it while the fixture is torn down.
    context->host().setObserver(nullptr);
    // Closing is announced before the document goes, and the change of designation follows because
    // the closed document was the designated one. An extra notice fails the test as a missing one
    // does.
    EXPECT_EQ(observer.heard,
              (std::vector<std::string>{"output added", "output window", "output closing", "designation"}));
}

TEST_F(AHostObject, AsksTheProcessToEndOnShutDown) {
    application->call(L"ShutDown");
    // Exactly one request, made to the ServerProcess object and carried out by it, not by the
    // application object.
    EXPECT_EQ(process.shutDowns, 1);
}

TEST_F(AHostObject, RaisesAnEngineErrorAsAnExceptionFromTheHost) {
    // Goes below DispatchClient, which would turn the EXCEPINFO into a RuntimeError, to look at
    // what the server itself put there.
    IDispatch* object = application->object();
    DISPID id = 0;
    // An array and not a literal, because GetIDsOfNames takes pointers to characters that can be
    // written.
    wchar_t name[] = L"GetOutputDocument";
    LPOLESTR names[] = {name};
    ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    // A plain copy of the structure out of a temporary. That holds for an integer, which owns no
    // memory; a string would be freed along with the temporary.
    VARIANTARG index = *Variant::integer(4).get();
    DISPPARAMS parameters{&index, nullptr, 1, 0};
    Variant result;
    Exception exception;
    EXPECT_EQ(object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, result.get(), &exception.info, nullptr),
              DISP_E_EXCEPTION);
    // The scode is the error's number itself with no further encoding, which lets the client give
    // back the same number.
    EXPECT_EQ(exception.info.scode, numberOf(ErrorCode::HostOutOfRange));
    EXPECT_EQ(textOf(exception.info.bstrSource), u"Kestrum.Application");
    // No output document exists yet, so index 4 is reported against a count of 0.
    EXPECT_THAT(runtime::toUtf8(textOf(exception.info.bstrDescription)), HasSubstr("document 4 of 0"));
}

// Calls that the dispatch itself refuses, before any member runs.
struct RefusedCall {
    const char* name;
    const wchar_t* member;
    WORD flags;
    // How the member is invoked: as a method, as a property read, as a property put, or as a
    // method and a read together, which is what Basic sends when the syntax does not tell them
    // apart.
    std::vector<Variant> arguments;  // last first, as in rgvarg
    std::vector<DISPID> named;
    // What Invoke itself returns. A refusal comes back as the HRESULT alone, except where the
    // member ran and raised an error, which gives DISP_E_EXCEPTION.
    HRESULT result;
};

class ARefusedCall : public AHostObject, public ::testing::WithParamInterface<RefusedCall> {};

TEST_P(ARefusedCall, ReturnsItsResult) {
    IDispatch* object = application->object();
    std::wstring member = GetParam().member;
    LPOLESTR names[] = {member.data()};
    DISPID id = 0;
    // Every case names a member that exists, so that the refusal comes from Invoke and not from
    // the lookup of the name.
    ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    std::vector<VARIANTARG> arguments;
    // Copies the structures but not what they point to. A text still belongs to the parameter's
    // Variant, which outlives the call, so the copies must not be cleared.
    for (const Variant& argument : GetParam().arguments) arguments.push_back(*argument.get());
    std::vector<DISPID> named = GetParam().named;
    DISPPARAMS parameters{arguments.data(), named.data(), static_cast<UINT>(arguments.size()),
                          static_cast<UINT>(named.size())};
    Variant result;
    Exception exception;
    // Starts at a value that no case can produce, so that the 0 expected below has to be written
    // by the call.
    UINT argumentError = 99;
    EXPECT_EQ(object->Invoke(id, IID_NULL, 0, GetParam().flags, &parameters, result.get(), &exception.info,
                             &argumentError),
              GetParam().result);
    // Two cases call ShutDown with an argument too many. A count of 0 shows that the arguments
    // were checked before the member ran.
    EXPECT_EQ(process.shutDowns, 0);
    if (GetParam().result == DISP_E_TYPEMISMATCH) {
        // The index is a position in rgvarg, and the one argument of that case stands at position
        // 0.
        EXPECT_EQ(argumentError, 0u);
    }
}

// A property put must name its value with DISPID_PROPERTYPUT. The case without the name uses a
// read-only property and still gives DISP_E_PARAMNOTOPTIONAL, so the missing name is noticed
// before the missing setter. In the last case the index is accepted and passed to the collection,
// which is empty, so the error is one raised by a member.
INSTANTIATE_TEST_SUITE_P(
    Cases, ARefusedCall,
    ::testing::Values(
        RefusedCall{"TooFewArguments", L"GetOutputDocument", DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT},
        RefusedCall{"TooManyArguments", L"ShutDown", DISPATCH_METHOD, {Variant::integer(1)}, {}, DISP_E_BADPARAMCOUNT},
        RefusedCall{"TextThatIsNoNumber", L"GetOutputDocument", DISPATCH_METHOD, {Variant::text(u"first")}, {},
                    DISP_E_TYPEMISMATCH},
        RefusedCall{"SettingAReadOnlyProperty", L"OutputDocumentCount", DISPATCH_PROPERTYPUT, {Variant::integer(1)},
                    {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND},
        RefusedCall{"SettingWithoutTheNamedValue", L"OutputDocumentCount", DISPATCH_PROPERTYPUT,
                    {Variant::integer(1)}, {}, DISP_E_PARAMNOTOPTIONAL},
        RefusedCall{"NamedArgumentsOfACall", L"GetOutputDocument", DISPATCH_METHOD, {Variant::integer(0)}, {1},
                    DISP_E_NONAMEDARGS},
        // Only a member that gives a collection passes arguments on to its default member.
        RefusedCall{"ArgumentsToAMemberThatActs", L"ShutDown", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                    {Variant::integer(0)}, {}, DISP_E_BADPARAMCOUNT},
        RefusedCall{"ArgumentsToAMemberThatGivesNoObject", L"OutputDocumentCount", DISPATCH_PROPERTYGET,
                    {Variant::integer(0)}, {}, DISP_E_BADPARAMCOUNT},
        RefusedCall{"AnIndexOfACollectionOutOfRange", L"DataDocuments", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                    {Variant::integer(0)}, {}, DISP_E_EXCEPTION}),
    [](const ::testing::TestParamInfo<RefusedCall>& info) { return std::string(info.param.name); });

TEST_F(AHostObject, KnowsNoOtherNameOrNumber) {
    wchar_t name[] = L"Quit";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_EQ(application->object()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // The id began as 0, so this value was written by the failed call, which must not leave the
    // caller's variable untouched.
    EXPECT_EQ(id, DISPID_UNKNOWN);
    DISPPARAMS none{};
    // The result, exception and argument pointers are all null here, which the call has to bear.
    EXPECT_EQ(application->object()->Invoke(1000, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

// The type library (this test program carries it as the host does) describes each object by the
// name that TypeName shows and by the DISPIDs that the object itself answers, member by member.
std::wstring typeName(const DispatchClient& object) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(object.object()->GetTypeInfo(0, 0, info.put()), S_OK);
    // Leaves with an empty name when there is no type information; the expectation above has then
    // recorded the failure, and the call below is not made on a null pointer.
    if (!info) return L"";
    Bstr name;
    // MEMBERID_NIL asks for the documentation of the type itself and not of one of its members.
    info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
    return wideOf(name.text());
}

// Gives the names of the members whose id in the type library differs from the id that the object
// answers, so an empty list means agreement and a failure prints the names.
std::vector<std::wstring> dispidsThatDisagree(const DispatchClient& object) {
    std::vector<std::wstring> disagreeing;
    ComPtr<ITypeInfo> info;
    if (FAILED(object.object()->GetTypeInfo(0, 0, info.put()))) return {L"no type information"};
    TYPEATTR* attributes = nullptr;
    info->GetTypeAttr(&attributes);
    // A property that can be read and set has a FUNCDESC for each, with the same name and id, so
    // its name may be checked twice.
    for (UINT index = 0; index < attributes->cFuncs; ++index) {
        FUNCDESC* function = nullptr;
        info->GetFuncDesc(index, &function);
        Bstr name;
        info->GetDocumentation(function->memid, name.put(), nullptr, nullptr, nullptr);
        LPOLESTR names[] = {name.get()};
        // Set for each member, so that a name the object does not know gives DISPID_UNKNOWN and is
        // listed, instead of keeping the id of the member before it.
        DISPID answered = DISPID_UNKNOWN;
        object.object()->GetIDsOfNames(IID_NULL, names, 1, 0, &answered);
        if (answered != function->memid) disagreeing.emplace_back(name.get());
        // The descriptions belong to the type information and go back to it one by one; the
        // attributes follow after the loop, which still reads their count.
        info->ReleaseFuncDesc(function);
    }
    info->ReleaseTypeAttr(attributes);
    return disagreeing;
}

TEST_F(AHostObject, IsDescribedByTheTypeLibraryAsItAnswers) {
    const DispatchClient data = objectOf(application->get(L"OpenDataFile", {Variant::text(sampleFile())}));
    const DispatchClient output = objectOf(application->get(L"NewOutputDocument"));
    application->call(L"RunCommands", {Variant::text(u"CORRELATIONS /VARIABLES=educ salary ."), Variant::flag(true)});
    const DispatchClient items = objectOf(output.get(L"Items"));
    const DispatchClient table = objectOf(items.get(L"GetItem", {Variant::integer(3)}));
    const DispatchClient pivot = objectOf(table.get(L"Activate"));
    // Holds pointers to the clients, which stay alive to the end of the test.
    const std::pair<const DispatchClient*, std::wstring> objects[] = {
        {&*application, L"Application"}, {&data, L"DataDocument"}, {&output, L"OutputDocument"},
        {&items, L"OutputItems"}, {&table, L"OutputItem"}, {&pivot, L"PivotTable"},
    };
    // The cells are fetched from the active table, and the two lists need no activation; all three
    // are checked in the same way as the objects above.
    const DispatchClient cells = objectOf(pivot.get(L"GetDataCells"));
    const DispatchClient dataList = objectOf(application->get(L"DataDocuments"));
    const DispatchClient outputList = objectOf(application->get(L"OutputDocuments"));
    for (const auto& [object, name] : objects) {
        EXPECT_EQ(typeName(*object), name);
        EXPECT_EQ(dispidsThatDisagree(*object), std::vector<std::wstring>{}) << name;
    }
    for (const auto& [object, name] : {std::pair{&cells, L"DataCells"}, {&dataList, L"DataDocumentList"},
                                       {&outputList, L"OutputDocumentList"}}) {
        EXPECT_EQ(typeName(*object), name);
        EXPECT_EQ(dispidsThatDisagree(*object), std::vector<std::wstring>{}) << name;
    }
    // Comes last, since the pivot table and its cells are questioned while the table is active.
    table.call(L"Deactivate");
}

TEST_F(AHostObject, EnumeratesACollectionInOrderAndAnswersItsDefaultMember) {
    objectOf(application->get(L"OpenDataFile", {Variant::text(sampleFile())}));
    objectOf(application->get(L"NewOutputDocument"));
    application->call(L"RunCommands", {Variant::text(u"CORRELATIONS /VARIABLES=educ salary ."), Variant::flag(true)});
    const DispatchClient items =
        objectOf(objectOf(application->get(L"GetOutputDocument", {Variant::integer(0)})).get(L"Items"));
    // The labels read by index are the reference that both the enumerator and the default member
    // are compared with.
    std::vector<Text> expected;
    const std::int32_t count = integerResult(items.get(L"Count"), L"");
    for (std::int32_t index = 0; index < count; ++index)
        expected.push_back(textResult(objectOf(items.get(L"GetItem", {Variant::integer(index)})).get(L"Label"), L""));

    DISPPARAMS none{};
    Variant enumerated;
    // DISPID_NEWENUM is the id that For Each uses to get an enumerator. It is called by number
    // here because that is how a client reaches it.
    ASSERT_EQ(items.object()->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                     enumerated.get(), nullptr, nullptr), S_OK);
    ComPtr<IEnumVARIANT> enumerator;
    // The result arrives as an IUnknown. The enumerator gets a reference of its own from this
    // call, apart from the one that the Variant releases.
    ASSERT_EQ(enumerated.get()->punkVal->QueryInterface(IID_IEnumVARIANT, enumerator.putVoid()), S_OK);
    std::vector<Text> seen;
    for (;;) {
        // A new Variant on each turn, so the item of the turn before is released and Next gets an
        // empty one to fill.
        Variant next;
        ULONG fetched = 0;
        // Next gives S_FALSE when fewer items remain than were asked for, so the loop ends after
        // the last one.
        if (enumerator->Next(1, next.get(), &fetched) != S_OK) break;
        seen.push_back(textResult(objectOf(next).get(L"Label"), L""));
    }
    EXPECT_EQ(seen, expected);

    // Kept in a named variable because the parameters point straight at it until the call below is
    // over.
    Variant index = Variant::integer(count - 1);
    DISPPARAMS last{index.get(), nullptr, 1, 0};
    Variant item;
    // DISPID_VALUE is the default member, the one meant when a client writes the collection with
    // an index and no member name. It must give the item that GetItem gives.
    ASSERT_EQ(items.object()->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &last,
                                     item.get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(textResult(objectOf(item).get(L"Label"), L""), expected.back());
}

// Registration against keys of the test's own, below HKEY_CURRENT_USER\Software.
class TestKeys {
public:
    // The process id in the path keeps runs that overlap out of each other's keys.
    TestKeys() : path_(L"Software\\TessalyComServerTest" + std::to_wstring(GetCurrentProcessId())) {
        // The order of these names fixes the positions that the accessors below read, so a new key
        // belongs after them. Each call writes its handle straight into the new element; that
        // address is not kept, so it does not matter that the vector may move when it grows.
        for (const wchar_t* name : {L"userClasses", L"machineClasses", L"user", L"emptyClassesRoot"})
            RegCreateKeyExW(HKEY_CURRENT_USER, (path_ + L"\\" + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &keys_.emplace_back(), nullptr);
        // As every system's classes have them.
        for (HKEY classes : {userClasses(), machineClasses()})
            for (const wchar_t* shared : {L"CLSID", L"TypeLib"})
                RegCreateKeyExW(classes, shared, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &keys_.emplace_back(), nullptr);
    }
    ~TestKeys() {
        // The handles are closed before the tree is deleted, so that none stays open on a key that
        // no longer exists.
        for (HKEY key : keys_) RegCloseKey(key);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    HKEY userClasses() const { return keys_[0]; }
    HKEY machineClasses() const { return keys_[1]; }
    HKEY user() const { return keys_[2]; }
    // Stands for a classes root in which a user's classes cannot be seen. Nothing is put in it
    // when it is made.
    HKEY emptyClassesRoot() const { return keys_[3]; }

private:
    std::wstring path_;
    std::vector<HKEY> keys_;
};

// Empty for a missing key or value, for data that is no REG_SZ and for text that does not fit the
// buffer. A null name reads the key's default value.
std::optional<std::wstring> valueOf(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t data[512];
    DWORD bytes = sizeof data;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS) return {};
    return std::wstring(data);
}

// Every key and value below the key, as "key\\name=data" lines, for comparing whole trees.
void listTree(HKEY root, const std::wstring& prefix, std::vector<std::wstring>& lines) {
    // Values come first and subkeys after them, each in the order that the registry gives, so two
    // lists of an unchanged tree are equal. The default value has an empty name: another class's
    // text is listed as its key path followed by []=another class.
    wchar_t name[256];
    BYTE data[1024];
    for (DWORD index = 0;; ++index) {
        // Set again on each turn, because the call replaces the size of the buffer with the length
        // of the name it found. The next longer name would otherwise not fit.
        DWORD nameLength = 256;
        DWORD bytes = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(root, index, name, &nameLength, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
        // Reads the data as text with a terminating null, which fits the string values that these
        // tests keep in the keys.
        lines.push_back(prefix + L"[" + name + L"]=" + reinterpret_cast<const wchar_t*>(data));
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = 256;
        if (RegEnumKeyExW(root, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // The key has a line of its own, so a key left behind with nothing in it still makes two
        // trees differ.
        lines.push_back(prefix + name);
        HKEY child = nullptr;
        if (RegOpenKeyExW(root, name, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
        // Goes down with the child's name added to the prefix, so every line carries its whole
        // path below the first key.
        listTree(child, prefix + name + L"\\", lines);
        RegCloseKey(child);
    }
}

std::vector<std::wstring> treeOf(HKEY root) {
    std::vector<std::wstring> lines;
    listTree(root, L"", lines);
    return lines;
}

void writeText(HKEY root, const std::wstring& key, const wchar_t* name, const wchar_t* data) {
    // The size is in bytes: two for each wchar_t on Windows, with the terminating null included.
    RegSetKeyValueW(root, key.c_str(), name, REG_SZ, data, static_cast<DWORD>((std::wcslen(data) + 1) * 2));
}

// Both paths are relative to a classes key, so the same text serves for the user's and the
// machine's classes.
const std::wstring classKey = std::wstring(L"CLSID\\") + host::com::hostClassIdText;
const std::wstring libraryKey = std::wstring(L"TypeLib\\") + host::com::typeLibraryIdText + L"\\1.0";

struct RegistrationCase {
    const char* name;
    // Chooses which key plays HKEY_CLASSES_ROOT: the user's classes, as where the two are merged,
    // or the empty one, as where the user's are not shown.
    bool classesRootShowsUserClasses;
};

class ARegistration : public ::testing::TestWithParam<RegistrationCase> {
protected:
    // Declared first because the roots below copy its handles, and destroyed last so that they
    // stay open for the whole test.
    TestKeys keys;
    // The path of the program has a space in it, so the test shows where the registration puts
    // quotes. Nothing has to exist at that path.
    host::com::RegistrationPlaces places{L"C:\\Program Files\\Kestrum\\kestrum-host.exe",
                                         temporaryFolder(L"com_server_test_samples_")};
    // All four roots are keys of the test, so the real classes of the system are neither read nor
    // changed.
    host::com::RegistrationRoots roots{keys.userClasses(), keys.machineClasses(), keys.user(),
                                       GetParam().classesRootShowsUserClasses ? keys.userClasses()
                                                                              : keys.emptyClassesRoot()};
    std::ostringstream report;
};

TEST_P(ARegistration, WritesTheClassTheHostsValuesAndTheSamples) {
    host::com::registerHost(roots, places, report);

    for (HKEY classes : {keys.userClasses(), keys.machineClasses()}) {
        // The user's classes are written in both cases. The machine's are written only where the
        // classes root did not show what was written for the user.
        const bool expected = classes == keys.userClasses() || !GetParam().classesRootShowsUserClasses;
        // Checked in both directions, so a needless write to the machine's classes fails the test
        // too.
        EXPECT_EQ(valueOf(classes, L"Kestrum.Application\\CLSID", nullptr).has_value(), expected);
        if (!expected) continue;
        EXPECT_EQ(valueOf(classes, L"Kestrum.Application\\CLSID", nullptr), host::com::hostClassIdText);
        // The command line of a local server is quoted because of the space in its path, while the
        // type library's entry further down holds the bare path.
        EXPECT_EQ(valueOf(classes, classKey + L"\\LocalServer32", nullptr),
                  L"\"C:\\Program Files\\Kestrum\\kestrum-host.exe\"");
        EXPECT_EQ(valueOf(classes, classKey + L"\\ProgID", nullptr), L"Kestrum.Application");
        EXPECT_EQ(valueOf(classes, classKey + L"\\TypeLib", nullptr), host::com::typeLibraryIdText);
        EXPECT_EQ(valueOf(classes, libraryKey + L"\\0\\win32", nullptr), places.executable);
        EXPECT_EQ(valueOf(classes, libraryKey + L"\\HELPDIR", nullptr), places.sampleFolder);
    }
    EXPECT_EQ(valueOf(keys.user(), L"Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin", L"Directory"),
              places.sampleFolder);
    EXPECT_EQ(valueOf(keys.user(), L"Software\\Kestrum\\Kestrum for Windows\\7.0\\Setup", L"LongFileNames"),
              L"1");
    // The registration also creates the files themselves, in the folder that it has just recorded
    // as Directory.
    for (const wchar_t* file : {L"\\Employee data.sav", L"\\bank.sav"})
        EXPECT_NE(GetFileAttributesW((places.sampleFolder + file).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_P(ARegistration, UnregisteringRemovesExactlyWhatItWrote) {
    // What others keep in the same keys.
    writeText(keys.userClasses(), L"CLSID\\{00000000-0000-0000-0000-000000000001}", nullptr, L"another class");
    // Shares its key with the Directory value, so removing the whole key instead of the one value
    // would be noticed.
    writeText(keys.user(), L"Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin", L"Other", L"kept");
    // Taken after the foreign entries are written, so they are part of what must still be there at
    // the end. The empty CLSID and TypeLib keys count as well.
    const std::vector<std::wstring> before[] = {treeOf(keys.userClasses()), treeOf(keys.machineClasses()),
                                                treeOf(keys.user())};

    host::com::registerHost(roots, places, report);
    // Makes sure that there was something to remove. If the registration wrote nothing, the
    // comparisons below would hold without testing anything.
    EXPECT_NE(treeOf(keys.userClasses()), before[0]);
    host::com::unregisterHost(roots, places, report);

    EXPECT_EQ(treeOf(keys.userClasses()), before[0]);
    // In the case where the machine's classes were not written, this shows that unregistering
    // leaves them alone.
    EXPECT_EQ(treeOf(keys.machineClasses()), before[1]);
    EXPECT_EQ(treeOf(keys.user()), before[2]);
}

TEST_P(ARegistration, UnregisteringLeavesARegistrationOfAnotherCopyOfTheHost) {
    host::com::registerHost(roots, places, report);
    // Differs in both the program and the folder, so neither the class nor the Directory value
    // belongs to this copy and both must survive.
    const host::com::RegistrationPlaces other{L"D:\\elsewhere\\kestrum-host.exe", places.sampleFolder + L"x"};
    host::com::unregisterHost(roots, other, report);
    EXPECT_EQ(valueOf(keys.userClasses(), classKey + L"\\LocalServer32", nullptr),
              L"\"C:\\Program Files\\Kestrum\\kestrum-host.exe\"");
    EXPECT_EQ(valueOf(keys.user(), L"Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin", L"Directory"),
              places.sampleFolder);
}

// The same three tests run for both kinds of system, since where the class is written, and so
// where it must be removed, depends on what the classes root shows.
INSTANTIATE_TEST_SUITE_P(Systems, ARegistration,
                         ::testing::Values(RegistrationCase{"WhereTheClassesRootShowsTheUsersClasses", true},
                                           RegistrationCase{"WhereItDoesNotAsUnderWine", false}),
                         [](const ::testing::TestParamInfo<RegistrationCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
