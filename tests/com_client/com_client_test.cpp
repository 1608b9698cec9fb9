// The COM client's bounds against a server of the tests' own (busy_server.cpp): a call that the server
// rejects as busy is made again until it is served or its bound has passed, a call that gets no answer
// ends as 462 at its bound, and the caller's window paints and answers meanwhile but takes no input.
// The bounds are short ones, from KESTRUM_CALL_TIMEOUT_MS; the checks allow a generous margin.
#include "platform/win32/com/com_calls.h"
#include "platform/win32/com/com_dispatch.h"
#include "platform/win32/com/com_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace platform::com;
using runtime::ErrorCode;
using runtime::RuntimeError;
using ::testing::HasSubstr;

std::int32_t numberOf(ErrorCode code) { return runtime::standardError(code).number; }
std::string descriptionOf(const RuntimeError& error) { return runtime::toUtf8(error.description()); }

// Sets an environment variable for the length of a scope. The destructor unsets it rather than
// putting back an earlier value, so when two of these share a name, the end of the inner one
// leaves the variable unset for the rest of the outer one's life. Only the pointer to the name is
// kept, so the name must outlive the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // A null pointer removes the variable, while an empty string sets it to nothing; the Unset
        // and Empty cases below rely on the difference.
        SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
    }
    ~ScopedVariable() { SetEnvironmentVariableA(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

// Turns a thrown RuntimeError into a value, so that a test can check both that a call failed and
// how. Exceptions of other types pass through and fail the test.
std::optional<RuntimeError> errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeError& error) {
        return error;
    }
    return std::nullopt;
}

// An exception from the work would leave no time to return, so callers that expect one wrap the
// call in errorOf inside the work.
long long millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// ---- The timeout variable ----------------------------------------------------------------------

struct TimeoutCase {
    const char* name;
    std::optional<std::string> value;          // nullopt: unset
    std::optional<std::int64_t> milliseconds;  // for every call; nullopt: the defaults, or refused
    bool refused = false;
    // GoogleTest finds this by argument lookup and shows the row's name in its messages instead of
    // the raw bytes of the struct.
    friend void PrintTo(const TimeoutCase& row, std::ostream* out) { *out << row.name; }
};

class ACallTimeoutVariable : public testing::TestWithParam<TimeoutCase> {};

TEST_P(ACallTimeoutVariable, GivesTheBoundOfEveryCallOrIsRefusedByName) {
    const TimeoutCase& row = GetParam();
    const ScopedVariable variable(callTimeoutVariable, row.value);
    // If the variable is refused, the exception leaves the lambda before its checks. The branch
    // for the defaults therefore judges only rows that were accepted without a number of their
    // own.
    const std::optional<RuntimeError> error = errorOf([&] {
        const CallTimeouts timeouts = callTimeoutsFromEnvironment();
        if (row.milliseconds) {
            EXPECT_EQ(timeouts.call.count(), *row.milliseconds);
            EXPECT_EQ(timeouts.runCommands.count(), *row.milliseconds);
        } else {
            EXPECT_EQ(timeouts.call, defaultCallTimeout);
            EXPECT_EQ(timeouts.runCommands, defaultRunCommandsTimeout);
        }
    });
    ASSERT_EQ(error.has_value(), row.refused) << (error ? error->what() : "");
    if (error) {
        EXPECT_EQ(error->number(), numberOf(ErrorCode::CannotCreateObject));
        EXPECT_THAT(descriptionOf(*error), HasSubstr(callTimeoutVariable));
    }
}

// The rows sit on both sides of each limit: 1 is taken and 0 refused, 2147483647 is taken and
// 2147483648 refused. "+5", " 5" and "5x" are forms that a lenient parser such as strtol would
// read as 5.
INSTANTIATE_TEST_SUITE_P(Values, ACallTimeoutVariable,
                         testing::Values(TimeoutCase{"Unset", std::nullopt, std::nullopt},
                                         TimeoutCase{"Empty", "", std::nullopt},
                                         TimeoutCase{"OneMillisecond", "1", 1},
                                         TimeoutCase{"Largest", "2147483647", 2147483647},
                                         TimeoutCase{"Zero", "0", std::nullopt, true},
                                         TimeoutCase{"Negative", "-5", std::nullopt, true},
                                         TimeoutCase{"Signed", "+5", std::nullopt, true},
                                         TimeoutCase{"Blank", " 5", std::nullopt, true},
                                         TimeoutCase{"Trailing", "5x", std::nullopt, true},
                                         TimeoutCase{"TooLarge", "2147483648", std::nullopt, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Against the server -------------------------------------------------------------------------

// The server process, and its object as a proxy of the call thread's apartment, where the client keeps
// every proxy.
class BusyServer {
public:
    // Starts the server with a pipe as its standard output, reads the line of hex digits, turns it
    // back into bytes and unmarshals the interface from them on the call thread. A failure on the
    // way throws nothing here but leaves object_ empty, which running() reports.
    BusyServer() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        CreatePipe(&readEnd, &writeEnd, &inherit, 0);
        // Both ends were created inheritable; the child needs only the write end, so the read end
        // is withheld from it.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        const std::string unixPath = TESSALY_BUSY_SERVER;
        wchar_t program[MAX_PATH] = L"";  // as the Windows programs see it (Z:\...)
        GetFullPathNameW(std::wstring(unixPath.begin(), unixPath.end()).c_str(), MAX_PATH, program, nullptr);
        std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
        PROCESS_INFORMATION started{};
        // CreateProcessW may write into its command line, hence the modifiable buffer.
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &started)) {
            process_ = started.hProcess;
            CloseHandle(started.hThread);
        }
        // The parent's copy of the write end must go before the reading starts. While it stayed
        // open, a server that died without writing its line would leave ReadFile waiting for ever.
        CloseHandle(writeEnd);
        std::string hex;
        char unit = 0;
        // The server keeps running with its end open, so the newline, not the end of the pipe,
        // finishes the reading.
        DWORD read = 0;
        while (ReadFile(readEnd, &unit, 1, &read, nullptr) && read == 1 && unit != '\n') hex += unit;
        CloseHandle(readEnd);
        std::string bytes;
        // Two digits make one byte, and an odd last character is ignored. That drops the carriage
        // return which text-mode output puts before the newline: of "4d45\r", five characters, the
        // pairs at 0 and 2 are read, and 4 + 1 < 5 ends the loop.
        for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
        // The extra byte keeps the block from having size zero when nothing was received.
        const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
        if (!memory) return;
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
        // Shared between this constructor and the lambda, so the lambda still has a live place to
        // write to should it run on after the wait here has ended.
        auto unmarshalled = std::make_shared<ComPtr<IDispatch>>();
        runOnCallThread(
            [memory, unmarshalled] {
                IStream* stream = nullptr;
                // TRUE hands the memory to the stream, which frees it on its last Release.
                if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) return;
                CoUnmarshalInterface(stream, IID_IDispatch, unmarshalled->putVoid());
                stream->Release();
            },
            10s);
        if (*unmarshalled) object_.emplace(std::move(*unmarshalled));
    }
    // The proxy goes first, while its server still exists. The process then has to be terminated:
    // its message loop has no exit of its own, and after Block(-1) its thread no longer gets back
    // to that loop.
    ~BusyServer() {
        object_.reset();
        if (process_) {
            TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
    }
    BusyServer(const BusyServer&) = delete;
    BusyServer& operator=(const BusyServer&) = delete;

    bool running() const { return object_.has_value(); }
    // This and the calls below dereference object_ unchecked, so they need running() to be true;
    // the fixture's SetUp sees to that.
    const DispatchClient& object() const { return *object_; }
    std::int32_t answer() const { return integerResult(object_->get(L"Answer"), L"Answer"); }
    std::int32_t rejections() const { return integerResult(object_->get(L"Rejections"), L"Rejections"); }
    void rejectNext(std::int32_t calls) const { object_->call(L"RejectNext", {Variant::integer(calls)}); }
    void block(std::int32_t milliseconds) const { object_->call(L"Block", {Variant::integer(milliseconds)}); }

private:
    HANDLE process_ = nullptr;
    std::optional<DispatchClient> object_;
};

constexpr long long bound = 1500;  // the calls' bound in these tests, in ms
constexpr long long margin = 5000;  // what Wine may add to it on a busy machine
constexpr long long clockGrain = 50;  // the waits' timer and the test's clock tick apart

class AServer : public testing::Test {
protected:
    // A fatal failure here keeps GoogleTest from running the test body.
    void SetUp() override { ASSERT_TRUE(server.running()) << "the test server did not hand over its object"; }

    // Declared before the server, so that the short bound is already set when the server is
    // started and its object fetched. Each test gets a fixture and a server process of its own, so
    // the rejection counters start at 0.
    ScopedVariable timeout{callTimeoutVariable, std::to_string(bound)};
    BusyServer server;
};

// RejectNext itself is served, as the filter starts rejecting only afterwards. Answer is then
// turned away five times, which brings the filter's count from 5 down to 0, and the sixth attempt
// gets 42. Rejections is served at once and so adds nothing to the 5.
TEST_F(AServer, ThatRejectsForAWhileServesTheCallMadeAgain) {
    server.rejectNext(5);
    EXPECT_EQ(server.answer(), 42);
    EXPECT_EQ(server.rejections(), 5);
}

TEST_F(AServer, ThatKeepsRejectingEndsTheCallAs462AtItsBound) {
    // The filter counts down only positive values, so -1 stays and even a later RejectNext(0)
    // would be rejected.
    server.rejectNext(-1);
    std::optional<RuntimeError> error;
    const long long elapsed = millisecondsOf([&] { error = errorOf([&] { server.answer(); }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), numberOf(ErrorCode::ServerUnavailable));
    EXPECT_THAT(descriptionOf(*error), HasSubstr("busy"));
    EXPECT_THAT(descriptionOf(*error), HasSubstr("RPC_E_CALL_REJECTED"));
    // The call may end up to one retry interval short of the bound, when there is no room left for
    // another attempt.
    EXPECT_GE(elapsed, bound - rejectedCallRetryInterval.count() - clockGrain);
    EXPECT_LT(elapsed, bound + margin);
}

TEST_F(AServer, ThatAnswersWithinTheBoundIsWaitedFor) {
    // A third of the bound, 500 ms.
    EXPECT_FALSE(errorOf([&] { server.block(static_cast<std::int32_t>(bound / 3)); }));
    EXPECT_EQ(server.answer(), 42);
}

TEST_F(AServer, ThatHangsEndsEachCallAs462SayingThatTheHostDidNotAnswer) {
    // In the second round the server's only thread is still asleep in the first Block, so that
    // call is not even started there, yet it must get a full bound of its own and the same error.
    for (const char* which : {"the call that hangs", "a call after it"}) {
        SCOPED_TRACE(which);
        std::optional<RuntimeError> error;
        const long long elapsed = millisecondsOf([&] { error = errorOf([&] { server.block(-1); }); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), numberOf(ErrorCode::ServerUnavailable));
        // The text spells out the value of the constant bound; change both together.
        EXPECT_THAT(descriptionOf(*error), HasSubstr("the host did not answer Block within 1500 ms"));
        EXPECT_GE(elapsed, bound - clockGrain);
        EXPECT_LT(elapsed, bound + margin);
    }
}

// ---- The caller's window while a call waits ------------------------------------------------------

std::atomic<int> paints{0};
std::atomic<int> keys{0};
constexpr UINT answerMessage = WM_APP + 1;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        // BeginPaint validates the update region. Without it Windows would go on producing
        // WM_PAINT for the same area.
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        ++paints;
        return 0;
    }
    case WM_KEYDOWN:
        ++keys;
        return 0;
    case answerMessage:
        // DefWindowProcW returns 0 for a message it does not know, so a 7 shows that this
        // procedure handled it.
        return 7;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

TEST_F(AServer, LeavesTheCallersWindowPaintingAndAnsweringButTakesNoInputUntilTheCallEnds) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"com_client_test";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowW(L"com_client_test", L"com_client_test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                      nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    paints = 0;
    keys = 0;

    // From another thread, as the window system and other programs reach the window.
    std::atomic<bool> callEnded{false};
    // The -1 stays if the call ends before the other thread has finished its rounds, and then the
    // checks of both counts fail rather than pass on numbers taken too late.
    int paintsSeen = -1;
    int answers = 0;
    int keysSeen = -1;
    std::thread other([&] {
        // Gives the main thread time to get into Block. With the three pauses of 100 ms the rounds
        // need about 500 ms of its 2000.
        Sleep(200);
        PostMessageW(window, WM_KEYDOWN, 'A', 1);
        for (int round = 0; round < 3; ++round) {
            InvalidateRect(window, nullptr, TRUE);
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(window, answerMessage, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) && result == 7)
                ++answers;
            Sleep(100);
        }
        if (!callEnded) {
            paintsSeen = paints;
            keysSeen = keys;
        }
    });
    // Answered well within its bound, and long enough for the other thread's rounds.
    const ScopedVariable longer(callTimeoutVariable, "20000");
    EXPECT_FALSE(errorOf([&] { server.block(2000); }));
    callEnded = true;
    // The join also makes the plain ints written by the other thread readable here without a race.
    other.join();

    EXPECT_GT(paintsSeen, 0) << "the window did not paint while the call waited";
    EXPECT_EQ(answers, 3) << "the window did not answer while the call waited";
    EXPECT_EQ(keysSeen, 0) << "a key reached the window while the call waited";
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // The key stayed in the queue during the call and is delivered by the loop above, so input is
    // held back, not thrown away.
    EXPECT_EQ(keys, 1) << "the key pressed meanwhile was lost";
    DestroyWindow(window);
}

}  // namespace
