// Helpers of the engine tests: catching the engine's errors, temporary folders, small files.
#pragma once

#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace host::engine::testing {

struct CaughtError {
    bool raised = false;
    std::int32_t number = 0;
    std::string description;
};

// The error that the call raises, or raised == false.
template <class Call>
CaughtError errorOf(Call&& call) {
    try {
        call();
    } catch (const runtime::RuntimeError& error) {
        return {true, error.number(), error.descriptionUtf8()};
    }
    return {};
}

inline std::int32_t numberOf(runtime::ErrorCode code) { return runtime::standardError(code).number; }

// The seconds that the call takes.
template <class Call>
double secondsOf(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a reading of an input of about a megabyte may take when it is linear in its input, in any
// build (the sanitizers' included) on a busy machine: a growth with its square takes minutes.
inline constexpr double linearTimeBound = 10.0;

// The command that the correlation applet sends.
inline constexpr char appletsCommand[] =
    "CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary /PRINT=TWOTAIL NOSIG "
    "/MISSING=PAIRWISE .";

inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path pathOf(std::string_view utf8Path) {
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

// A new folder under the system's temporary folder, removed with all it holds at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        for (;;) {
            const auto candidate = std::filesystem::temp_directory_path() / ("host-engine-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = utf8(candidate);
                break;
            }
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;  // a folder left behind in the temporary folder fails no test
        std::filesystem::remove_all(pathOf(path_), ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string filePath(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream file(pathOf(path), std::ios::binary);
    ASSERT_TRUE(file) << path;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream file(pathOf(path), std::ios::binary);
    if (!file) return {};
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline bool fileExists(const std::string& path) { return std::filesystem::exists(pathOf(path)); }

// The names of the files in the folder, in order.
inline std::vector<std::string> fileNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder)))
        if (entry.is_regular_file()) names.push_back(utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// "\" in place of every "/", as the applets' paths come.
inline std::string withBackslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace host::engine::testing
