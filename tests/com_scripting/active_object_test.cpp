// GetObject(, "Kestrum.Application") joins the running host: the host keeps an application
// object in the running object table, which a client reaches as a script's GetObject does
// (CLSIDFromProgID, GetActiveObject, IDispatch). Wine's VBScript knows only GetObject(path), so
// this client is ours. A client that holds only that object keeps the host up; the registration
// goes when the host ends.
// The session's header first: the platform's headers go before the system's.
#include "host_session.h"

#include "host_process.h"

#include "platform/win32/com/com_dispatch.h"
#include "platform/win32/com/com_errors.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace platform::com;

std::wstring sampleFile() {
    wchar_t folder[MAX_PATH];
    DWORD bytes = sizeof folder;
    const LONG result = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin",
                                     L"Directory", RRF_RT_REG_SZ, nullptr, folder, &bytes);
    return result == ERROR_SUCCESS ? std::wstring(folder) + L"\\Employee data.sav" : L"";
}

// What GetObject with no path does.
HRESULT getActiveObject(ComPtr<IDispatch>& object) {
    CLSID id;
    HRESULT hr = CLSIDFromProgID(L"Kestrum.Application", &id);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> active;
    hr = GetActiveObject(id, nullptr, active.put());
    if (FAILED(hr)) return hr;
    return active->QueryInterface(IID_IDispatch, object.putVoid());
}

// A property read straight through IDispatch: DispatchClient calls on its call thread, whose
// apartment this object (unmarshalled here) is not of.
HRESULT readInteger(IDispatch* object, const wchar_t* name, std::int32_t& value) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS none{};
    Variant result;
    hr = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, result.get(), nullptr, nullptr);
    if (SUCCEEDED(hr)) value = integerResult(result, name);
    return hr;
}

class TheRunningHost : public ::testing::Test {
protected:
    void TearDown() override { comtest::endEveryHost(); }
};

TEST_F(TheRunningHost, IsJoinedByGetObjectAndKeptUpByThatClientAlone) {
    std::optional<DispatchClient> created{DispatchClient(createLocalObject(u"Kestrum.Application"))};
    created->get(L"OpenDataFile", {Variant::text(textOf(sampleFile()))});

    ComPtr<IDispatch> joined;
    ASSERT_EQ(getActiveObject(joined), S_OK);
    std::int32_t count = 0;
    EXPECT_EQ(readInteger(joined.get(), L"DataDocumentCount", count), S_OK);
    EXPECT_EQ(count, 1);

    // The creating client leaves; the host would end at its last object, but the joined client
    // still holds one.
    created.reset();
    std::this_thread::sleep_for(1500ms);
    count = 0;
    EXPECT_EQ(readInteger(joined.get(), L"DataDocumentCount", count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(comtest::hostProcesses().size(), 1u);

    // Then the host ends at the release of that last object.
    joined.reset();
    EXPECT_TRUE(comtest::waitUntilNoHost(10s));
}

TEST_F(TheRunningHost, LeavesTheRunningObjectTableWhenItEnds) {
    {
        const DispatchClient created(createLocalObject(u"Kestrum.Application"));
        ComPtr<IDispatch> active;
        ASSERT_EQ(getActiveObject(active), S_OK);
    }
    ASSERT_TRUE(comtest::waitUntilNoHost(10s));
    ComPtr<IDispatch> active;
    EXPECT_NE(getActiveObject(active), S_OK);
}

}  // namespace
