/*
 * Finds host processes by comparing file names in a system process snapshot, and polls that list
 * until it is empty or time runs out.
 */
#include "host_process.h"

#include <tlhelp32.h>

#include <cwchar>

namespace comtest {

std::vector<DWORD> hostProcesses() {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize holds the structure's size.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Some systems give the whole path, others the name alone.
        const wchar_t* name = std::wcsrchr(entry.szExeFile, L'\\');
        name = name ? name + 1 : entry.szExeFile;
        if (_wcsicmp(name, hostProgramName) == 0) found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

bool waitUntilNoHost(std::chrono::milliseconds limit) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    for (;;) {
        // Looking before checking the clock gives even a zero limit one look.
        if (hostProcesses().empty()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
}

}  // namespace comtest
