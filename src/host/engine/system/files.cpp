// What the file layer does alike on every system; the reading halves are files_posix.cpp and
// files_win32.cpp, and the atomic save is the fileio library's.
#include "host/engine/system/files.h"

#include "host/engine/system/files_internal.h"

#include "fileio/atomic_file.h"

#include <filesystem>
#include <system_error>

namespace host::engine {

using namespace file_layer;

std::string byteSizeText(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20, gibibyte = std::uint64_t{1} << 30;
    // Only exact multiples get the larger unit, so no limit is rounded in a message: 3 * 2^29
    // bytes gives "1536 MiB", 1000 gives "1000 bytes". Zero divides evenly too, but fails the >=
    // tests and gives "0 bytes".
    if (bytes >= gibibyte && bytes % gibibyte == 0) return std::to_string(bytes / gibibyte) + " GiB";
    if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string hostPath(std::string_view path) {
    std::string result(path);
#ifdef _WIN32
    constexpr char foreign = '/', native = '\\';
#else
    constexpr char foreign = '\\', native = '/';
#endif
    // Every foreign separator is turned, so on POSIX "data\in.csv" opens "data/in.csv", and a
    // backslash cannot be part of a file's name.
    for (char& c : result)
        if (c == foreign) c = native;
    return result;
}

void writeFileAtomically(std::string_view path, std::string_view bytes) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    try {
        fileio::writeFileAtomically(local, bytes);
    } catch (const fileio::SaveError& error) {
        std::string reason = error.what();
        if (error.kind() == fileio::SaveError::Kind::NotAFile) reason += "; give the name of a file";
        if (error.kind() == fileio::SaveError::Kind::NotWritable) reason += "; save under another name";
        // An error that names no step takes the common wording; otherwise the step goes in
        // brackets between the path and the reason. Both use the caller's path, not the converted
        // one.
        if (error.step().empty()) raiseCannot("cannot save", path, reason);
        runtime::raise(runtime::ErrorCode::HostBadPath,
                       "cannot save " + quoted(path) + " (" + error.step() + "): " + reason);
    }
}

void makeFolders(std::string_view path) {
    const std::string local = hostPath(path);
    // With an error_code the call reports failure here instead of throwing; folders that exist
    // already are no error.
    std::error_code error;
#ifdef _WIN32
    // The char8_t string marks the bytes as UTF-8; from plain char, Windows would decode them in
    // the active code page.
    std::filesystem::create_directories(std::filesystem::path(std::u8string(local.begin(), local.end())), error);
#else
    std::filesystem::create_directories(std::filesystem::path(local), error);
#endif
    if (error) runtime::raise(runtime::ErrorCode::HostBadPath, "cannot make the folder " + quoted(path));
}

}  // namespace host::engine
