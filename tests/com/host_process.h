// The host's processes as the system lists them, found by the name of the program, so that a
// test or the checker can see whether the host runs without starting it (creating an object would).
#pragma once

#include <windows.h>

#include <chrono>
#include <vector>

namespace comtest {

inline constexpr wchar_t hostProgramName[] = L"kestrum-host.exe";

std::vector<DWORD> hostProcesses();

// Waits until no host process is left; false when one still runs after `limit`.
bool waitUntilNoHost(std::chrono::milliseconds limit);

}  // namespace comtest
