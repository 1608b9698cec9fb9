#include "host/engine/files.h"

#include "runtime/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host::engine {
namespace {

using runtime::ErrorCode;

std::string quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

[[noreturn]] void raiseNoFileName() { runtime::raise(ErrorCode::HostBadPath, "no file name was given"); }

[[noreturn]] void raiseFolder(std::string_view path) {
    runtime::raise(ErrorCode::HostBadPath, quoted(path) + " is a folder, not a file");
}

[[noreturn]] void raiseCannot(const char* what, std::string_view path, const std::string& reason) {
    runtime::raise(ErrorCode::HostBadPath, std::string(what) + " " + quoted(path) + ": " + reason);
}

std::filesystem::path filesystemPath(const std::string& local) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(local.begin(), local.end()));
#else
    return std::filesystem::path(local);
#endif
}

// Reads to the end through readSome(into, room), which gives the bytes read, 0 at the end or
// -1 on a fault. expected is the file's size where it has one, else 0. Gives false on a fault.
template <class ReadSome>
bool readToEnd(std::size_t expected, ReadSome readSome, FileBytes& result) {
    constexpr std::size_t firstBlockOfUnknownSize = 64 * 1024;
    std::size_t capacity = expected > 0 ? expected : firstBlockOfUnknownSize;
    auto block = std::make_unique_for_overwrite<char[]>(capacity);
    adviseHugePages(block.get(), capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            // Full: the file has ended, grown since its size was taken, or has no size (a pipe).
            // A small read says which before a larger block is made.
            char probe[4096];
            const long long read = readSome(probe, sizeof probe);
            if (read < 0) return false;
            if (read == 0) break;
            capacity = std::max(2 * capacity, size + static_cast<std::size_t>(read));
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), block.get(), size);
            std::memcpy(larger.get() + size, probe, static_cast<std::size_t>(read));
            size += static_cast<std::size_t>(read);
            block = std::move(larger);
            continue;
        }
        const long long read = readSome(block.get() + size, capacity - size);
        if (read < 0) return false;
        if (read == 0) break;
        size += static_cast<std::size_t>(read);
    }
    result = FileBytes(std::move(block), size);
    return true;
}

#ifdef _WIN32

// Win32: wide paths, CreateFileW and its handles.

std::string narrow(const wchar_t* text, int length) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

// The system's text for an error code, without the full stop and line break it ends with.
std::string systemReason(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) return "system error " + std::to_string(error);
    std::string reason = narrow(buffer, static_cast<int>(length));
    ::LocalFree(buffer);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

std::string lastReason(DWORD error = ::GetLastError()) { return systemReason(error); }

std::wstring widePath(std::string_view path, const std::string& local) {
    if (local.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, local.data(), static_cast<int>(local.size()),
                                             nullptr, 0);
    if (length <= 0) runtime::raise(ErrorCode::HostBadPath, quoted(path) + " is not UTF-8 text");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, local.data(), static_cast<int>(local.size()), wide.data(), length);
    return wide;
}

// Closes the handle it holds.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle) {
        close();
        handle_ = handle;
    }
    bool close() {
        if (!valid()) return true;
        const BOOL closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

private:
    HANDLE handle_;
};

// A new file beside the target, removed unless the rename has taken it over.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::wstring& target) {
        // A name nobody else is making at the same time: the process, the time and a count.
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && !file_.valid(); ++attempt) {
            name_ = target + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter);
            file_.reset(::CreateFileW(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
            if (!file_.valid() && ::GetLastError() != ERROR_FILE_EXISTS) break;
        }
    }
    ~TemporaryFile() {
        file_.close();
        if (!renamed_ && !name_.empty()) ::DeleteFileW(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    Handle& file() { return file_; }
    const std::wstring& name() const { return name_; }
    void markRenamed() { renamed_ = true; }

private:
    std::wstring name_;
    Handle file_{INVALID_HANDLE_VALUE};
    bool renamed_ = false;
};

bool writeAll(HANDLE file, std::string_view bytes) {
    constexpr std::size_t largestWrite = std::size_t{1} << 30;
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), largestWrite));
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

#else

// POSIX: open, mkstemp, write, fsync, rename.

std::string systemReason(int error = errno) { return std::strerror(error); }

// Closes a descriptor and removes the temporary file unless the rename has taken it over.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string pattern) : name_(std::move(pattern)) { descriptor_ = ::mkstemp(name_.data()); }
    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!renamed_) ::unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return descriptor_; }
    const std::string& name() const { return name_; }
    bool closeDescriptor() {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0;
    }
    void markRenamed() { renamed_ = true; }

private:
    std::string name_;
    int descriptor_ = -1;
    bool renamed_ = false;
};

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

#endif

}  // namespace

std::string hostPath(std::string_view path) {
    std::string result(path);
#ifdef _WIN32
    constexpr char foreign = '/', native = '\\';
#else
    constexpr char foreign = '\\', native = '/';
#endif
    for (char& c : result)
        if (c == foreign) c = native;
    return result;
}

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(hugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

#ifdef _WIN32

FileBytes readWholeFile(std::string_view path) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    const std::wstring wide = widePath(path, local);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) raiseFolder(path);
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) raiseCannot("cannot open", path, lastReason());
    LARGE_INTEGER size{};
    const bool sized = ::GetFileType(file.get()) == FILE_TYPE_DISK && ::GetFileSizeEx(file.get(), &size) &&
                       static_cast<unsigned long long>(size.QuadPart) <= SIZE_MAX;
    DWORD readError = 0;
    const auto readSome = [&](char* into, std::size_t room) -> long long {
        DWORD read = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(room, std::size_t{1} << 30));
        if (::ReadFile(file.get(), into, chunk, &read, nullptr)) return read;
        readError = ::GetLastError();
        return readError == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe whose writer has closed it has ended
    };
    FileBytes bytes;
    if (!readToEnd(sized ? static_cast<std::size_t>(size.QuadPart) : 0, readSome, bytes))
        raiseCannot("cannot read", path, lastReason(readError));
    return bytes;
}

void writeFileAtomically(std::string_view path, std::string_view bytes) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    const std::wstring target = widePath(path, local);

    TemporaryFile temporary(target);
    const auto fail = [&](const char* step) {
        const std::string reason = lastReason();
        runtime::raise(ErrorCode::HostBadPath, "cannot save " + quoted(path) + " (" + step + "): " + reason);
    };
    if (!temporary.file().valid()) fail("creating a temporary file beside it");
    if (!writeAll(temporary.file().get(), bytes)) fail("writing");
    if (!::FlushFileBuffers(temporary.file().get())) fail("flushing to the disk");
    if (!temporary.file().close()) fail("closing");
    // Write-through: the move returns only once it is on the disk, as fsync of the folder does
    // on POSIX.
    if (!::MoveFileExW(temporary.name().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("renaming the temporary file");
    temporary.markRenamed();
}

#else

FileBytes readWholeFile(std::string_view path) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    struct stat status {};
    if (::stat(local.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) raiseFolder(path);
    const int descriptor = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) raiseCannot("cannot open", path, systemReason());
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    const bool sized = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    int readError = 0;
    const auto readSome = [&](char* into, std::size_t room) -> long long {
        for (;;) {
            const ssize_t read = ::read(descriptor, into, std::min<std::size_t>(room, std::size_t{1} << 30));
            if (read >= 0) return read;
            if (errno != EINTR) break;
        }
        readError = errno;
        return -1;
    };
    FileBytes bytes;
    if (!readToEnd(sized ? static_cast<std::size_t>(status.st_size) : 0, readSome, bytes))
        raiseCannot("cannot read", path, systemReason(readError));
    return bytes;
}

void writeFileAtomically(std::string_view path, std::string_view bytes) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    std::string folder = std::filesystem::path(local).parent_path().string();
    if (folder.empty()) folder = ".";

    TemporaryFile temporary(local + ".tmp-XXXXXX");
    const auto fail = [&](const char* step) {
        const std::string reason = systemReason();
        runtime::raise(ErrorCode::HostBadPath, "cannot save " + quoted(path) + " (" + step + "): " + reason);
    };
    if (temporary.descriptor() < 0) fail("creating a temporary file beside it");
    // mkstemp makes the file readable by its owner only; a saved document gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(temporary.descriptor(), 0666 & ~mask) != 0) fail("setting its permissions");
    if (!writeAll(temporary.descriptor(), bytes)) fail("writing");
    if (::fsync(temporary.descriptor()) != 0) fail("flushing to the disk");
    if (!temporary.closeDescriptor()) fail("closing");
    if (::rename(temporary.name().c_str(), local.c_str()) != 0) fail("renaming the temporary file");
    temporary.markRenamed();
    // The rename itself lasts only once the folder's entry is on the disk too.
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
}

#endif

void makeFolders(std::string_view path) {
    std::error_code error;
    std::filesystem::create_directories(filesystemPath(hostPath(path)), error);
    if (error) runtime::raise(ErrorCode::HostBadPath, "cannot make the folder " + quoted(path));
}

}  // namespace host::engine
