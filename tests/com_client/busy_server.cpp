// A COM local server for the client's tests, which can refuse calls and hang: its message filter rejects
// incoming calls while it is told to, and one of its methods blocks its only thread, as a host stuck in
// a long command does. It hands its object to the test as a marshalled interface on standard output (one
// line of hex digits), so that it needs no class registration; it ends when the test ends it.
//
// Members (late bound, by name):
//   Answer              42
//   RejectNext(n)       the message filter rejects the next n incoming calls (-1: all of them)
//   Rejections          how many calls it has rejected so far
//   Block(ms)           sleeps ms milliseconds without pumping messages (-1: for ever)
#include <windows.h>
#include <objidl.h>
#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

enum Member : DISPID { answer = 1, rejectNext, rejections, block };

struct Name {
    const wchar_t* name;
    DISPID id;
};
constexpr Name names[] = {{L"Answer", answer}, {L"RejectNext", rejectNext}, {L"Rejections", rejections},
                          {L"Block", block}};

LONG rejectsLeft = 0;  // -1: every call
LONG rejected = 0;

// Static objects: COM's references need no counting for objects that live as long as the process.
class Filter final : public IMessageFilter {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
            *out = static_cast<IMessageFilter*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        if (rejectsLeft == 0) return SERVERCALL_ISHANDLED;
        if (rejectsLeft > 0) --rejectsLeft;
        ++rejected;
        // Wine serves a call answered SERVERCALL_RETRYLATER all the same; SERVERCALL_REJECTED reaches the
        // client as RPC_E_CALL_REJECTED under Wine and Windows alike.
        return SERVERCALL_REJECTED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

class Object final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* asked, UINT count, LCID, DISPID* ids) override {
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (const Name& name : names)
                if (_wcsicmp(asked[i], name.name) == 0) ids[i] = name.id;
            if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        LONG argument = 0;
        if (id == rejectNext || id == block) {
            if (parameters->cArgs != 1) return DISP_E_BADPARAMCOUNT;
            VARIANT value;
            VariantInit(&value);
            if (FAILED(VariantChangeType(&value, &parameters->rgvarg[0], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
            argument = value.lVal;
        }
        switch (id) {
        case answer:
            return integer(result, 42);
        case rejectNext:
            rejectsLeft = argument;
            return S_OK;
        case rejections:
            return integer(result, rejected);
        case block:
            Sleep(argument < 0 ? INFINITE : static_cast<DWORD>(argument));
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    static HRESULT integer(VARIANT* result, LONG value) {
        if (result) {
            VariantInit(result);
            result->vt = VT_I4;
            result->lVal = value;
        }
        return S_OK;
    }
};

Filter filter;
Object object;

}  // namespace

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    if (FAILED(CoRegisterMessageFilter(&filter, nullptr))) return 2;
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return 3;
    if (FAILED(CoMarshalInterface(stream, IID_IDispatch, &object, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL)))
        return 4;
    HGLOBAL memory = nullptr;
    GetHGlobalFromStream(stream, &memory);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(memory));
    std::string hex;
    for (SIZE_T i = 0; i < GlobalSize(memory); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    GlobalUnlock(memory);
    std::printf("%s\n", hex.c_str());
    std::fflush(stdout);
    // Calls arrive as messages of the apartment's window.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    stream->Release();
    CoUninitialize();
    return 0;
}
