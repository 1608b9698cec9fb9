// The Win32 half of the file layer: wide paths, CreateFileW and its handles.
#include "host/engine/system/files.h"

#include "host/engine/system/files_internal.h"

#include "fileio/win32_files.h"

#include <algorithm>

namespace host::engine {

using namespace file_layer;

namespace {

using fileio::win32::Handle;

// The default argument is evaluated afresh at each call, so a bare lastReason() must directly
// follow the failed call, before another API call can replace the thread's error code.
std::string lastReason(DWORD error = ::GetLastError()) { return fileio::win32::systemReason(error); }

// Converts local, the path as the system is to see it, but quotes path, the text that the caller
// gave, when the conversion fails.
std::wstring widePath(std::string_view path, const std::string& local) {
    auto wide = fileio::win32::widen(local);
    if (!wide) runtime::raise(runtime::ErrorCode::HostBadPath, quoted(path) + " is not UTF-8 text");
    return *wide;
}

}  // namespace

// Huge pages need a privilege that a user's process lacks; the 32-bit build's blocks are small.
void adviseHugePages(void*, std::size_t) {}
// keepBlock calls this before it lists a block; as nothing happens here, a kept block's pages are
// simply left as they were.
void adviseFreeable(void*, std::size_t) {}

namespace {

// A device is refused for a file, as it may never end; standard input may be a console.
FileBytes readHandle(HANDLE file, std::string_view path, std::uint64_t limit, bool deviceAllowed) {
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_CHAR && !deviceAllowed) raiseDevice(path);
    // Only a disk file has a size to ask for. A pipe or console goes on with a size of 0, and its
    // end is found by reading.
    LARGE_INTEGER size{};
    const bool sized = type == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size);
    // Refuses a large file before a byte of it is read. The limit is still passed on below, since
    // a pipe tells no size and a file may grow while it is read.
    if (sized && static_cast<std::uint64_t>(size.QuadPart) > limit) raiseTooLarge(path, limit);
    DWORD readError = 0;
    const auto readSome = [&](char* into, std::size_t room) -> long long {
        DWORD read = 0;
        // ReadFile counts in a DWORD. Without the cap, a room of exactly 4 GiB in a 64-bit size_t
        // would be cast to 0, and a read of 0 bytes looks like the end.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(room, std::size_t{1} << 30));
        if (::ReadFile(file, into, chunk, &read, nullptr)) return read;
        readError = ::GetLastError();
        return readError == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe whose writer has closed it has ended
    };
    // The reason is built from the saved readError, not from GetLastError(), which calls made
    // since the failed read may have changed.
    return readToEndOrRaise(path, sized ? static_cast<std::size_t>(size.QuadPart) : 0, limit, readSome, [&] { return lastReason(readError); });
}

}  // namespace

FileBytes readWholeFile(std::string_view path, std::uint64_t limit) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    const std::wstring wide = widePath(path, local);
    // CreateFileW opened this way would refuse a folder with a mere access error, so folders are
    // told apart first. INVALID_FILE_ATTRIBUTES has every bit set and would pass for a folder,
    // hence its own test; a missing file goes on to CreateFileW, which supplies the reason.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) raiseFolder(path);
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) raiseCannot("cannot open", path, lastReason());
    return readHandle(file.get(), path, limit, false);
}

// The handle belongs to the process, so it is not put in a Handle, which would close it. What
// stands where a path would in messages.
FileBytes readStandardInput(std::uint64_t limit, std::string_view what) {
    return readHandle(::GetStdHandle(STD_INPUT_HANDLE), what, limit, true);
}

// The 32-bit build reads files of at most a few hundred megabytes, in one thread.
FileBytes readWholeFileInParallel(std::string_view path, std::uint64_t limit) { return readWholeFile(path, limit); }

namespace {

// Joins the two 32-bit halves of the time: high 1 and low 2 give 4294967298. The high half is
// widened before the shift, as shifting a 32-bit value by 32 is undefined. A failure gives -1.
std::int64_t lastWriteTime(HANDLE file) {
    FILETIME written{};
    if (!::GetFileTime(file, nullptr, nullptr, &written)) return -1;
    return static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime);
}

}  // namespace

// A file that cannot be opened or is not on a disk raises nothing here: the constructor returns
// before valid_ is set.
PositionalFile::PositionalFile(std::string_view path) {
    const std::string local = hostPath(path);
    if (local.empty()) return;
    std::wstring wide;
    try {
        wide = widePath(path, local);
    } catch (const runtime::RuntimeError&) {
        return;  // not UTF-8: readWholeFile says so
    }
    constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file =
        ::CreateFileW(wide.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // Stored before the checks below, so that the destructor closes the handle even when they
    // return early.
    handle_ = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) return;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    changed_ = lastWriteTime(file);
    valid_ = true;
}

PositionalFile::~PositionalFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Gives true only once all the bytes are in; after false, part of the buffer may have been
// written. Each read names its own offset, so none depends on where an earlier one left the file's
// position.
bool PositionalFile::readAt(std::uint64_t offset, char* into, std::size_t bytes) const {
    while (bytes > 0) {
        OVERLAPPED at{};
        // The offset travels as two 32-bit halves: 0x100000002 becomes Offset 2 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes, std::size_t{1} << 30));
        // A read may bring less than was asked, so the loop goes on from where it stopped. One
        // that brings nothing must end it, or it would never finish at the file's end.
        if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), into, chunk, &read, &at) || read == 0) return false;
        offset += read;
        into += read;
        bytes -= read;
    }
    return true;
}

// Compares the open file's size and last write time with those the constructor noted; a size that
// cannot be read counts as a change.
bool PositionalFile::unchanged() const {
    const auto file = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file, &size) && static_cast<std::uint64_t>(size.QuadPart) == size_ &&
           lastWriteTime(file) == changed_;
}


}  // namespace host::engine
