// tessaly2 with a host that stops (SIGSTOP of kestrum-host.exe's process, as `kill -STOP` does) between two
// clicks: the next click ends as run-time error 462, saying that the host did not answer, at the call's
// bound (a short KESTRUM_CALL_TIMEOUT_MS), then the program ends; until then its window answers and paints.
#include "win32_ui/programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace win32test;

constexpr wchar_t tessaly2Title[] = L"Correlation Matrix Upper Diagonal";
constexpr wchar_t questionTitle[] = L"Save files before continuing";
constexpr auto hostCallsLimit = 90s;  // the first activation of the host and the correlations under Wine
constexpr long long bound = 4000;     // KESTRUM_CALL_TIMEOUT_MS of the program, in ms
constexpr long long margin = 20'000;  // what Wine may add to it on a busy machine
constexpr int cmdRemove = platform::win32::firstControlId + 2;
constexpr int cmdRestore = platform::win32::firstControlId + 3;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string check(const std::string& command) { return win32test::check(TESSALY_KESTRUM_CHECK, command); }

// Sends `signal` to the host processes of this Wine prefix (other prefixes' hosts, of other test runs on the
// machine, are left alone) through a Unix shell, which Wine starts as any other program; the shell cannot
// be waited for, so it leaves a file behind when it is done. The pids signalled, one a line.
std::string signalHost(const std::string& prefix, const char* signal) {
    // Named afresh for each signal, so that no file of an earlier one is taken for its answer.
    const std::string name = prefix + "/../stopped-host-" + signal + "-" + std::to_string(GetTickCount64());
    const std::string script = name + ".sh";
    const std::string done = name + ".txt";
    // A file, so that no quoting of Windows' command lines stands between the test and the shell.
    std::ofstream(std::filesystem::path(windowsPath(script.c_str())), std::ios::binary)
        << "PATH=/usr/bin:/bin\n"
        << "for p in $(pgrep -f kestrum-host.exe); do\n"
        << "  if tr '\\0' '\\n' < /proc/$p/environ | grep -qxF 'WINEPREFIX=" << prefix << "'; then\n"
        << "    kill -" << signal << " $p && echo $p\n"
        << "  fi\n"
        << "done > '" << done << ".part'\n"
        << "mv '" << done << ".part' '" << done << "'\n";
    // Wine starts a Unix program without a process handle to give back.
    std::wstring commandLine = L"Z:\\bin\\sh " + wide(script);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return {};
    if (started.hProcess) CloseHandle(started.hProcess);
    if (started.hThread) CloseHandle(started.hThread);
    const std::wstring answer = windowsPath(done.c_str());
    std::string pids;
    if (waitFor([&] { return GetFileAttributesW(answer.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10s)) {
        std::ifstream file(std::filesystem::path(answer), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        pids = text.str();
    }
    DeleteFileW(windowsPath(script.c_str()).c_str());
    DeleteFileW(windowsPath(done.c_str()).c_str());
    return pids;
}

BOOL CALLBACK collectStaticText(HWND child, LPARAM collected) {
    wchar_t className[32] = L"";
    GetClassNameW(child, className, 32);
    if (_wcsicmp(className, L"Static") == 0) {
        wchar_t part[1024] = L"";
        SendMessageTimeoutW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(part), SMTO_ABORTIFHUNG, 2000, nullptr);
        *reinterpret_cast<std::wstring*>(collected) += part;
    }
    return TRUE;
}

// The texts of a message box's static controls, one after the other.
std::wstring messageOf(HWND box) {
    std::wstring text;
    EnumChildWindows(box, collectStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

class ATessaly2WhoseHostStops : public testing::Test {
protected:
    ATessaly2WhoseHostStops() { useTestDesktop(); }
    void SetUp() override {
        char prefix[MAX_PATH] = "";
        if (GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH) == 0) GTEST_SKIP() << "not under Wine";
        prefix_ = prefix;
        if (check("running").starts_with("running")) check("shutdown");
        SetEnvironmentVariableA("KESTRUM_CALL_TIMEOUT_MS", std::to_string(bound).c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("KESTRUM_CALL_TIMEOUT_MS", nullptr);
        if (!prefix_.empty()) signalHost(prefix_, "CONT");
        if (check("running").starts_with("running")) check("shutdown");
    }

    std::string prefix_;
};

TEST_F(ATessaly2WhoseHostStops, Shows462AtTheCallsBoundAndEndsAnsweringAndPaintingUntilThen) {
    Process program(windowsPath(TESSALY_TESSALY2_EXE), L"");
    ASSERT_TRUE(program.started());
    const HWND window = waitForWindow(platform::win32::windowClassName, tessaly2Title);
    ASSERT_NE(window, nullptr);
    pressAltKey(window, L'm');
    const HWND question = waitForWindow(dialogClass, questionTitle);
    ASSERT_NE(question, nullptr);
    pressKey(question, VK_RETURN);
    ASSERT_TRUE(waitFor([&] { return IsWindowEnabled(GetDlgItem(window, cmdRestore)) != FALSE; }, hostCallsLimit));

    ASSERT_NE(signalHost(prefix_, "STOP"), "") << "no host process of this Wine prefix was found to stop";
    const auto clicked = std::chrono::steady_clock::now();
    pressAltKey(window, L's');

    // Until the error shows: the window answers a message at once, and paints what is invalidated.
    HWND box = nullptr;
    int rounds = 0;
    int unanswered = 0;
    int unpainted = 0;
    const auto anyBox = [] {
        const HWND found = FindWindowW(dialogClass, nullptr);
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    };
    while ((box = anyBox()) == nullptr &&
           std::chrono::steady_clock::now() - clicked < std::chrono::milliseconds(bound + margin)) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result)) ++unanswered;
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
        if (!waitFor([&] { return GetUpdateRect(window, nullptr, FALSE) == FALSE; }, 1s)) ++unpainted;
        ++rounds;
        std::this_thread::sleep_for(100ms);
    }
    if (box == nullptr) box = anyBox();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked).count();
    ASSERT_NE(box, nullptr) << "no error within " << bound + margin << " ms of the click";
    EXPECT_GE(elapsed, bound);
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(unanswered, 0) << "of " << rounds << " messages while the call waited";
    EXPECT_EQ(unpainted, 0) << "of " << rounds << " repaints while the call waited";
    const std::wstring message = messageOf(box);
    EXPECT_NE(message.find(L"Run-time error '462'"), std::wstring::npos) << std::string(message.begin(), message.end());
    EXPECT_NE(message.find(L"did not answer"), std::wstring::npos) << std::string(message.begin(), message.end());
    std::printf("the stopped host's error showed %lld ms after the click (bound %lld ms)\n", elapsed, bound);

    pressKey(box, VK_RETURN);
    EXPECT_TRUE(program.ended(30s)) << "the program did not end after its error";
}

}  // namespace
