/*
 * Reads files whole or by position and replaces files on disk, with one set of functions written
 * for Win32 and again for POSIX. A reader turns the path into the host's form, opens it and passes
 * a small readSome function to the shared readToEnd, which gathers the bytes in one block and
 * hands them over as FileBytes. A save finds the file that links lead to, clears leftovers of
 * killed saves, writes and flushes a temporary file in the same folder, and then renames it over
 * the target, so a failure before the rename leaves the old file as it was. Readers and saves
 * raise HostBadPath with the path as the caller gave it, while PositionalFile raises nothing and
 * answers through valid_ and its return values.
 */
#include "host/engine/files.h"

#include "host/engine/parallel.h"
#include "host/engine/text_checks.h"
#include "runtime/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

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
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host::engine {
namespace {

using runtime::ErrorCode;

std::string quoted(std::string_view path) { return quotedPathForMessage(path); }

[[noreturn]] void raiseNoFileName() { runtime::raise(ErrorCode::HostBadPath, "no file name was given"); }

[[noreturn]] void raiseFolder(std::string_view path) {
    runtime::raise(ErrorCode::HostBadPath, quoted(path) + " is a folder, not a file");
}

// The reason arrives as finished text: callers turn the system's error into words in the argument,
// before the string building here can overwrite errno or the last error.
[[noreturn]] void raiseCannot(const char* what, std::string_view path, const std::string& reason) {
    runtime::raise(ErrorCode::HostBadPath, std::string(what) + " " + quoted(path) + ": " + reason);
}

// On Windows a path made from plain char text is read in the system's code page, so the bytes are
// passed as char8_t to mark them as UTF-8. POSIX takes the bytes as they are.
std::filesystem::path filesystemPath(const std::string& local) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(local.begin(), local.end()));
#else
    return std::filesystem::path(local);
#endif
}

[[noreturn]] void raiseTooLarge(std::string_view path, std::uint64_t limit) {
    runtime::raise(ErrorCode::HostBadPath, quoted(path) + " is larger than the " + byteSizeText(limit) +
                                               " that the host reads as this kind of file");
}

[[noreturn]] void raiseDevice(std::string_view path) {
    runtime::raise(ErrorCode::HostBadPath, quoted(path) + " is a device, not a file; give the name of a file");
}

// Temporary files of a save are ".<name>.save-<process>-<random>" beside the target.
constexpr char temporaryInfix[] = ".save-";
// A temporary file of a process that no longer runs is left over from a save that was killed,
// once it is older than this (its writer might run on another computer that shares the folder);
// any temporary file older than the longer age is.
constexpr std::int64_t staleSecondsOfAGoneWriter = 60;
constexpr std::int64_t staleSeconds = 60 * 60;

// The process number in the name of a temporary file after its prefix, or 0.
unsigned long writerOf(std::string_view rest) {
    unsigned long process = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9'; ++digits)
        process = process * 10 + static_cast<unsigned long>(rest[digits] - '0');
    // The digits must be followed by "-": "4711-a8Xk2P" gives 4711, while "4711" alone, "-x" and a
    // run of eleven digits give 0. With 0 the writer counts as unknown, and the file then goes by
    // the longer age alone.
    return digits > 0 && digits < rest.size() && rest[digits] == '-' ? process : 0;
}

// Fault and TooLarge are kept apart because the callers word them differently; the system's code
// for a fault stays with the caller's readSome.
enum class ReadResult { Whole, Fault, TooLarge };

// Reads to the end through readSome(into, room), which gives the bytes read, 0 at the end or
// -1 on a fault. expected is the file's size where it has one, else 0. Never holds more than
// limit bytes.
template <class ReadSome>
ReadResult readToEnd(std::size_t expected, std::uint64_t limit, ReadSome readSome, FileBytes& result) {
    constexpr std::size_t firstBlockOfUnknownSize = 64 * 1024;
    // The limit has 64 bits but size_t may have 32, so it is cut to what a block can hold before
    // it is used in size arithmetic.
    const auto largest = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
    // With a known size the block fits the file exactly, so an unchanged file is read without a
    // second block. An empty file has expected 0 and starts with the 64 KiB block like a pipe.
    std::size_t capacity = std::min(expected > 0 ? expected : firstBlockOfUnknownSize, largest);
    // The bytes are left uninitialised, which saves writing zeros over a large block that the
    // reads fill anyway; only the first size bytes may be looked at.
    auto block = std::make_unique_for_overwrite<char[]>(capacity);
    // Advised before the first read touches the block, since the system picks the page size when a
    // page is first written.
    adviseHugePages(block.get(), capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            // Full: the file has ended, grown since its size was taken, or has no size (a pipe).
            // A small read says which before a larger block is made.
            char probe[4096];
            const long long read = readSome(probe, sizeof probe);
            if (read < 0) return ReadResult::Fault;
            if (read == 0) break;
            // Written as a subtraction because size + read could overflow when largest is near the
            // end of size_t; size never exceeds largest, so the difference does not wrap.
            if (static_cast<std::size_t>(read) > largest - size) return ReadResult::TooLarge;
            // The block doubles, or goes straight to largest where doubling would pass it. With
            // 65536 bytes full and a probe of 4096 the new size is 131072; a file that grew from
            // 10 bytes needs the second term, as 20 is less than 10 + 4096.
            capacity = std::max(capacity > largest / 2 ? largest : 2 * capacity, size + static_cast<std::size_t>(read));
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            // Both copies come before the move of larger into block, which frees the old bytes.
            // The probe's bytes are already taken from the source and would be lost if they were
            // not added here.
            std::memcpy(larger.get(), block.get(), size);
            std::memcpy(larger.get() + size, probe, static_cast<std::size_t>(read));
            size += static_cast<std::size_t>(read);
            block = std::move(larger);
            continue;
        }
        const long long read = readSome(block.get() + size, capacity - size);
        if (read < 0) return ReadResult::Fault;
        if (read == 0) break;
        size += static_cast<std::size_t>(read);
    }
    // The block may have more capacity than size, so the length is passed along with it.
    result = FileBytes(std::move(block), size);
    return ReadResult::Whole;
}

#ifdef _WIN32

// Win32: wide paths, CreateFileW and its handles.

std::string narrow(const wchar_t* text, int length) {
    // The first call measures and the second converts. The length is given explicitly, so no
    // closing null is counted, and a measuring that fails, as it does for length 0, gives an empty
    // string.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

// The system's text for an error code, without the full stop and line break it ends with.
std::string systemReason(DWORD error) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, which is why a pointer to this pointer is cast below and why LocalFree must release
    // it.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The system has no text for this code, so the number itself is reported and there is no
    // buffer to free.
    if (length == 0) return "system error " + std::to_string(error);
    std::string reason = narrow(buffer, static_cast<int>(length));
    ::LocalFree(buffer);
    // "Access is denied.\r\n" becomes "Access is denied", so that callers can put their own words
    // after it.
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

// The default argument is evaluated at the call, before anything in the body runs. A caller that
// makes other system calls first has to save the code and pass it in.
std::string lastReason(DWORD error = ::GetLastError()) { return systemReason(error); }

// Converts local, the path in the host's form; path serves only the error message, so that it
// shows what the caller gave. An empty local gives an empty result, as the conversion call treats
// a length of 0 as an error.
std::wstring widePath(std::string_view path, const std::string& local) {
    if (local.empty()) return {};
    // Bad UTF-8 is refused in this measuring call, so the second call, on the same bytes, needs no
    // check.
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
    // Takes ownership: the handle must not be closed elsewhere.
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    // INVALID_HANDLE_VALUE is the mark for no handle, as CreateFileW returns it. A call that fails
    // with null, such as OpenProcess, does not fit this class.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle) {
        close();
        handle_ = handle;
    }
    // Gives the result of the close, because a save must know whether it succeeded. The member is
    // reset even on failure, so that the destructor does not close the same handle twice; with
    // nothing held it returns true.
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
    // Makes names such as ".report.kno.save-4711-5678900-1", whose first number after the infix is
    // the process that writerOf later reads. If no file could be made, file() is left invalid and
    // the caller reports it.
    TemporaryFile(const std::wstring& folder, const std::wstring& name) {
        // A name nobody else is making at the same time: the process, the time and a count.
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && !file_.valid(); ++attempt) {
            name_ = folder + L"." + name + L".save-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter);
            // CREATE_NEW fails when the name exists, so another writer's file is never opened, and
            // share mode 0 keeps other programs out while the bytes are written.
            file_.reset(::CreateFileW(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
            // Only a name already taken is worth another try; a missing folder or a refusal would
            // fail the same way each time.
            if (!file_.valid() && ::GetLastError() != ERROR_FILE_EXISTS) break;
        }
    }
    ~TemporaryFile() {
        // Closed before the delete, since the file was opened without sharing and cannot be
        // removed while this handle is open.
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
    // WriteFile takes a 32-bit count, so larger data goes in pieces: 2.5 GiB is written as 1, 1
    // and 0.5 GiB.
    constexpr std::size_t largestWrite = std::size_t{1} << 30;
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), largestWrite));
        // A write that succeeds with no bytes counts as a failure too, or the loop would not end.
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// What a save replaces: the file that a link leads to, whether it exists.
struct SaveTarget {
    std::wstring path;
    bool exists = false;
};

// Raises for whatever a save must not replace, before any file is made. A path that does not exist
// is returned as it is with exists false; if its folder is missing, making the temporary file
// fails later and reports it.
SaveTarget saveTargetOf(std::string_view given, const std::wstring& wide) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Other errors than these two go on to the open below, which meets the problem again and
        // reports it.
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {wide, false};
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        raiseFolder(given);
    }
    // Opening follows the links, and names what it reached: a file, a device or a pipe.
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Asks for attributes only and shares everything, so a file open in another program can still
    // be examined. FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened, so that a link to a folder
    // reaches the folder check below.
    Handle reached(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!reached.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {wide, false};  // a link to nothing: the link is replaced
        raiseCannot("cannot save", given, lastReason(error));
    }
    if (::GetFileType(reached.get()) != FILE_TYPE_DISK) raiseDevice(given);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(reached.get(), &information)) raiseCannot("cannot save", given, lastReason());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) raiseFolder(given);
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        runtime::raise(ErrorCode::HostBadPath, "cannot save " + quoted(given) +
                                                   ": the file is read-only; save under another name");
    SaveTarget target{wide, true};
    // Only a path that is itself a link needs resolving; otherwise the path stays as given.
    // Replacing the link's own name would leave the file behind it unchanged.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        std::wstring final(MAX_PATH, L'\0');
        DWORD length = ::GetFinalPathNameByHandleW(reached.get(), final.data(), static_cast<DWORD>(final.size()), 0);
        // The call returns the length without the null when the text fits, and the size needed
        // with the null when it does not. A path of 300 characters gives 301 with the 260 of
        // MAX_PATH, and 300 after the resize, which passes the check below.
        if (length >= final.size()) {
            final.resize(length);
            length = ::GetFinalPathNameByHandleW(reached.get(), final.data(), static_cast<DWORD>(final.size()), 0);
        }
        if (length == 0 || length >= final.size()) raiseCannot("cannot save", given, lastReason());
        final.resize(length);
        target.path = final;
    }
    // Write access, which only the system can judge from the file's security: an open for
    // writing that neither truncates nor keeps the file.
    Handle writable(::CreateFileW(target.path.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!writable.valid()) raiseCannot("cannot save", given, lastReason());
    return target;
}

// The folder part of a path, with its separator, and the name after it.
std::pair<std::wstring, std::wstring> splitFolder(const std::wstring& path) {
    // The colon counts as a separator, so "C:report.kno" splits into "C:" and "report.kno". The
    // folder keeps its separator, and folder + name can be joined directly; it is empty when the
    // path has none.
    const std::size_t separator = path.find_last_of(L"\\/:");
    if (separator == std::wstring::npos) return {std::wstring(), path};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

bool processRuns(unsigned long process) {
    const HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    // ERROR_INVALID_PARAMETER means that no process has this number. After other errors the
    // process is taken to run, so that its file is kept for now.
    if (handle == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it runs
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code decides.
    const bool runs = ::GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    ::CloseHandle(handle);
    return runs;
}

// Clears leftovers of earlier saves of the same file name. Errors are passed over, as a leftover
// that stays must not stop the save.
void removeStaleTemporaries(const std::wstring& folder, const std::wstring& name) {
    const std::wstring prefix = L"." + name + L".save-";
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& time) {
        // A FILETIME is one 64-bit count of 100 ns steps in two halves, joined here so that times
        // can be subtracted.
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    constexpr std::uint64_t ticksPerSecond = 10'000'000;
    do {
        // In a do-while loop, continue goes to the condition, so FindNextFileW still moves on to
        // the next entry.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        const std::wstring entry = found.cFileName;
        // The search ignores case and matches short names as well, so the exact prefix is checked
        // before anything is deleted.
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = narrow(entry.c_str() + prefix.size(), static_cast<int>(entry.size() - prefix.size()));
        const std::uint64_t written = ticks(found.ftLastWriteTime);
        // A time in the future counts as age 0; the unsigned subtraction would otherwise wrap to a
        // huge age and delete a file just written.
        const auto age = static_cast<std::int64_t>(ticks(now) > written ? (ticks(now) - written) / ticksPerSecond : 0);
        const unsigned long writer = writerOf(rest);
        // A file 90 seconds old goes if its writer has ended and stays if the writer runs; at 3601
        // seconds it goes in either case. The process is looked up last, only when the age leaves
        // the question open.
        if (age > staleSeconds || (age > staleSecondsOfAGoneWriter && writer != 0 && !processRuns(writer)))
            ::DeleteFileW((folder + entry).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

#else

// POSIX: open, mkstemp, write, fsync, rename.

std::string systemReason(int error = errno) { return std::strerror(error); }

// Closes a descriptor and removes the temporary file unless the rename has taken it over.
class TemporaryFile {
public:
    // mkstemp creates the file and writes the name it chose over the X's in name_, so name_ is the
    // real name afterwards. The pattern must end in XXXXXX.
    explicit TemporaryFile(std::string pattern) : name_(std::move(pattern)) { descriptor_ = ::mkstemp(name_.data()); }
    // A save that fails after this object is made unwinds through here, so its unfinished file
    // does not stay in the folder.
    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!renamed_) ::unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return descriptor_; }
    const std::string& name() const { return name_; }
    // Closing can report a write error that came late, for example on a network drive, so a save
    // closes here and checks rather than leave it to the destructor. The descriptor is forgotten
    // even on failure, since its number may soon belong to another file.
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
        // write may take fewer bytes than it was given, so the loop goes on with the rest. A
        // signal that interrupts it before any byte is written only means trying again.
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// As the kernel's own limit on the links that one path may pass through.
constexpr int longestLinkChain = 40;

// "/data/a.kno" gives "/data", "/a.kno" gives "/" and "a.kno" gives ".", so the result can always
// be opened as a folder. It has no separator at its end except for the root.
std::string folderOf(const std::string& path) {
    const std::size_t separator = path.rfind('/');
    if (separator == std::string::npos) return ".";
    return separator == 0 ? "/" : path.substr(0, separator);
}

std::string nameOf(const std::string& path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Called once folders, regular files and links are ruled out, so only the special kinds need a
// name.
const char* kindOfSpecialFile(mode_t mode) {
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// What a save replaces: the file that the chain of links leads to, and what stands there.
struct SaveTarget {
    std::string path;
    bool exists = false;
    struct stat status {};
};

// Follows the links itself, one per round, so that a chain ending at a missing name still gives
// the path where the new file belongs. local moves along the chain, while given stays the caller's
// path for messages.
SaveTarget saveTargetOf(std::string_view given, std::string local) {
    for (int links = 0;; ++links) {
        SaveTarget target{local, true, {}};
        // lstat describes a link itself rather than what it leads to, which is how the loop sees
        // each step.
        if (::lstat(local.c_str(), &target.status) != 0) {
            // Nothing there (or a link to nothing): a new file, made where the links lead.
            if (errno == ENOENT) return {local, false, {}};
            raiseCannot("cannot save", given, systemReason());
        }
        if (S_ISDIR(target.status.st_mode)) raiseFolder(given);
        if (S_ISREG(target.status.st_mode)) {
            // The administrator may write any file, read-only ones too; access() says so.
            if (::access(local.c_str(), W_OK) != 0)
                raiseCannot("cannot save", given, systemReason() + "; the file is read-only or another user's, save "
                                                                   "under another name");
            return target;
        }
        if (!S_ISLNK(target.status.st_mode))
            runtime::raise(ErrorCode::HostBadPath, "cannot save " + quoted(given) + ": it is " +
                                                       kindOfSpecialFile(target.status.st_mode) +
                                                       ", not a file; give the name of a file");
        // links counts those already followed: a file behind 40 links is accepted, and a 41st link
        // raises.
        if (links == longestLinkChain)
            raiseCannot("cannot save", given, "it is a symbolic link that leads through more than " +
                                                   std::to_string(longestLinkChain) + " links (a loop of links?)");
        // The size of a link is the length of its text, though some systems report 0, and then 256
        // is the first guess. The extra byte tells a text that fits from one that was cut off:
        // readlink fills the buffer completely in the second case without an error.
        std::string link(static_cast<std::size_t>(target.status.st_size > 0 ? target.status.st_size : 256) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(local.c_str(), link.data(), link.size());
            if (length < 0) raiseCannot("cannot save", given, systemReason());
            if (static_cast<std::size_t>(length) < link.size()) {
                link.resize(static_cast<std::size_t>(length));
                break;
            }
            link.resize(2 * link.size());  // the link changed since it was measured
        }
        // A relative link counts from the folder it stands in, not from the working folder:
        // "/data/a.kno" leading to "old/b.kno" becomes "/data/old/b.kno".
        local = !link.empty() && link.front() == '/' ? link : folderOf(local) + "/" + link;
    }
}

// The permissions, owner and group of the replaced file, given to the temporary file that takes
// its place, as far as the system lets the saver set them.
bool keepOwnerAndMode(int descriptor, const struct stat& replaced) {
    // Only the administrator or the same owner can hope to set the owner; anyone else tries the
    // group alone. An id of -1 leaves that part unchanged.
    if (::geteuid() == 0 || ::geteuid() == replaced.st_uid) {
        // The administrator keeps both; the owner keeps the group where the owner belongs to it.
        if (::fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0)
            (void)::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid);
    } else {
        (void)::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid);
    }
    // Read back because the calls above may have had no effect or only part of it.
    struct stat made {};
    if (::fstat(descriptor, &made) != 0) return false;
    // Keeps the permission bits with the set-user, set-group and sticky bits and drops the file
    // type: 0100644 becomes 0644.
    mode_t mode = replaced.st_mode & 07777;
    // A set-user or set-group bit means something only for its owner and group; another's file
    // that becomes the saver's loses it.
    if (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid)
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    // The mode is set after the owner, since a change of owner can clear the set-user and
    // set-group bits.
    return ::fchmod(descriptor, mode) == 0;
}

bool processRuns(unsigned long process) {
    // A larger number would turn negative in the cast, and kill takes a negative number as a
    // process group.
    if (process > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
    // Signal 0 sends nothing and only checks. An error other than ESRCH, such as a refusal for
    // another user's process, means that the process exists.
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}

void removeStaleTemporaries(const std::string& folder, const std::string& name) {
    const std::string prefix = "." + name + temporaryInfix;
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    const std::time_t now = std::time(nullptr);
    const uid_t saver = ::geteuid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        // substr stops at the end of a short name, so an entry shorter than the prefix simply does
        // not match.
        if (entryName.substr(0, prefix.size()) != prefix) continue;
        struct stat status {};
        // Looked up from the opened folder, so the entry is found even if the folder's path
        // changes meanwhile. Links are not followed; they fail the regular file test below and are
        // left alone.
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A saver clears only files of their own, the administrator those of anyone.
        if (!S_ISREG(status.st_mode) || (saver != 0 && status.st_uid != saver)) continue;
        // Signed, so a time in the future gives a negative age and the file is kept.
        const std::int64_t age = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(status.st_mtime);
        const unsigned long writer = writerOf(entryName.substr(prefix.size()));
        if (age > staleSeconds || (age > staleSecondsOfAGoneWriter && writer != 0 && !processRuns(writer)))
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

#endif

}  // namespace

// A unit is used only when it divides the size exactly, so the text is never rounded: 3 × 2^30
// gives "3 GiB", 1.5 × 2^30 gives "1536 MiB" and 1000 gives "1000 bytes".
std::string byteSizeText(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20, gibibyte = std::uint64_t{1} << 30;
    if (bytes >= gibibyte && bytes % gibibyte == 0) return std::to_string(bytes / gibibyte) + " GiB";
    if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Turns both kinds of separator into the host's own, so that paths written on either platform open
// on the other. On POSIX a backslash is therefore always a separator, though the system would
// allow it in a name.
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
    // Only whole 2 MiB pages inside the block are advised, so the start is rounded up and the end
    // down. A block of 6 MiB that starts at 3 MiB covers 3 to 9, of which 4 to 8 is advised.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(hugePage - 1);
    // A small block may hold no whole page, and then nothing is done. The result is ignored, as
    // this is advice and the memory works without it.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

#ifdef _WIN32

namespace {

// A device is refused for a file, as it may never end; standard input may be a console.
FileBytes readHandle(HANDLE file, std::string_view path, std::uint64_t limit, bool deviceAllowed) {
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_CHAR && !deviceAllowed) raiseDevice(path);
    LARGE_INTEGER size{};
    // Only a disk file has a size to start from; a pipe is read with expected 0 and meets the
    // limit inside readToEnd.
    const bool sized = type == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size);
    if (sized && static_cast<std::uint64_t>(size.QuadPart) > limit) raiseTooLarge(path, limit);
    DWORD readError = 0;
    const auto readSome = [&](char* into, std::size_t room) -> long long {
        DWORD read = 0;
        // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB; readToEnd calls again
        // for the rest.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(room, std::size_t{1} << 30));
        if (::ReadFile(file, into, chunk, &read, nullptr)) return read;
        // Saved at once, since later calls can replace the last error before the message is made.
        readError = ::GetLastError();
        return readError == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe whose writer has closed it has ended
    };
    FileBytes bytes;
    switch (readToEnd(sized ? static_cast<std::size_t>(size.QuadPart) : 0, limit, readSome, bytes)) {
    case ReadResult::Whole: return bytes;
    // The raise functions do not return, so no case falls through to the next.
    case ReadResult::TooLarge: raiseTooLarge(path, limit);
    case ReadResult::Fault: break;
    }
    raiseCannot("cannot read", path, lastReason(readError));
}

}  // namespace

FileBytes readWholeFile(std::string_view path, std::uint64_t limit) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    const std::wstring wide = widePath(path, local);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // Opening a folder without special flags fails as a refused access, so it is looked for first
    // to give a clearer message.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) raiseFolder(path);
    // Sharing everything, deletion included, lets the file be read while another program has it
    // open, writes it or replaces it.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) raiseCannot("cannot open", path, lastReason());
    return readHandle(file.get(), path, limit, false);
}

FileBytes readStandardInput(std::uint64_t limit, std::string_view what) {
    // The standard handle belongs to the process, so it is not put into a Handle, which would
    // close it. what stands in for the path in messages.
    return readHandle(::GetStdHandle(STD_INPUT_HANDLE), what, limit, true);
}

// The 32-bit build reads files of at most a few hundred megabytes, in one thread.
FileBytes readWholeFileInParallel(std::string_view path, std::uint64_t limit) { return readWholeFile(path, limit); }

namespace {

// The value is only compared for equality in unchanged(), so its unit does not matter; -1 stands
// for a time that could not be read.
std::int64_t lastWriteTime(HANDLE file) {
    FILETIME written{};
    if (!::GetFileTime(file, nullptr, nullptr, &written)) return -1;
    return static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime);
}

}  // namespace

// Does not raise for a file that cannot be opened or has no positions: it returns early and valid_
// is not set.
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
    // Stored before the checks below, so that the destructor closes the file even when they end
    // the constructor early.
    handle_ = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) return;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    // The size and time taken here are what unchanged() compares with later; valid_ is set only
    // after both.
    changed_ = lastWriteTime(file);
    valid_ = true;
}

PositionalFile::~PositionalFile() {
    // -1 is INVALID_HANDLE_VALUE as a number and stands for no file.
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Fills all the bytes asked for or returns false, also when the file ends first; into may then be
// partly written.
bool PositionalFile::readAt(std::uint64_t offset, char* into, std::size_t bytes) const {
    while (bytes > 0) {
        // The offset travels with each call, so the read does not depend on where another one left
        // the file's pointer. It is split into halves: 5 GiB is 1 in OffsetHigh and 0x40000000 in
        // Offset.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes, std::size_t{1} << 30));
        if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), into, chunk, &read, &at) || read == 0) return false;
        offset += read;
        into += read;
        bytes -= read;
    }
    return true;
}

// Asks the open file, not the path: a change in place shows up, but another file renamed over the
// path does not.
bool PositionalFile::unchanged() const {
    const auto file = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file, &size) && static_cast<std::uint64_t>(size.QuadPart) == size_ &&
           lastWriteTime(file) == changed_;
}

void writeFileAtomically(std::string_view path, std::string_view bytes) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    // Links are resolved first, because the temporary file must be made beside the real target for
    // the rename to stay on one volume.
    const SaveTarget target = saveTargetOf(path, widePath(path, local));
    const auto [folder, name] = splitFolder(target.path);
    removeStaleTemporaries(folder, name);

    TemporaryFile temporary(folder, name);
    const auto fail = [&](const char* step) {
        // Read before the message is put together, which may itself change the last error.
        const std::string reason = lastReason();
        runtime::raise(ErrorCode::HostBadPath, "cannot save " + quoted(path) + " (" + step + "): " + reason);
    };
    if (!temporary.file().valid()) fail("creating a temporary file beside it");
    if (!writeAll(temporary.file().get(), bytes)) fail("writing");
    // The bytes must be on the disk before the rename, or a power failure could leave the target's
    // name on a file without its contents.
    if (!::FlushFileBuffers(temporary.file().get())) fail("flushing to the disk");
    // The file was opened without sharing, so it has to be closed before it can be renamed.
    if (!temporary.file().close()) fail("closing");
    // ReplaceFileW keeps the replaced file's attributes, security and creation time. Where it
    // cannot (another volume's rules, a file system without them) the plain move still
    // replaces the file. Write-through: the move returns only once it is on the disk, as fsync
    // of the folder does on POSIX.
    constexpr DWORD replaceFlags = REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
    const bool replaced = target.exists && ::ReplaceFileW(target.path.c_str(), temporary.name().c_str(), nullptr,
                                                          replaceFlags, nullptr, nullptr);
    // Used for a new file, which ReplaceFileW cannot handle as it needs one to replace, and when
    // the replacement failed.
    if (!replaced && !::MoveFileExW(temporary.name().c_str(), target.path.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("renaming the temporary file");
    // From here the file bears the target's name, and the destructor must not try to remove it.
    temporary.markRenamed();
}

#else

namespace {

// A device is refused for a file, as it may never end (/dev/zero); a pipe is read up to the
// limit. Standard input may be a terminal.
FileBytes readDescriptor(int descriptor, std::string_view path, std::uint64_t limit, bool deviceAllowed) {
    struct stat status {};
    const bool known = ::fstat(descriptor, &status) == 0;
    if (known && !deviceAllowed && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) raiseDevice(path);
    // Only a regular file has a meaningful st_size; for the rest 0 is passed on and the limit is
    // checked while reading.
    const bool sized = known && S_ISREG(status.st_mode);
    if (sized && static_cast<std::uint64_t>(status.st_size) > limit) raiseTooLarge(path, limit);
    int readError = 0;
    const auto readSome = [&](char* into, std::size_t room) -> long long {
        // A signal that interrupts a read is no fault, so the read is repeated; other errors are
        // kept for the message, as errno may change before it is made.
        for (;;) {
            const ssize_t read = ::read(descriptor, into, std::min<std::size_t>(room, std::size_t{1} << 30));
            if (read >= 0) return read;
            if (errno != EINTR) break;
        }
        readError = errno;
        return -1;
    };
    FileBytes bytes;
    switch (readToEnd(sized ? static_cast<std::size_t>(status.st_size) : 0, limit, readSome, bytes)) {
    case ReadResult::Whole: return bytes;
    case ReadResult::TooLarge: raiseTooLarge(path, limit);
    case ReadResult::Fault: break;
    }
    raiseCannot("cannot read", path, systemReason(readError));
}

}  // namespace

FileBytes readWholeFile(std::string_view path, std::uint64_t limit) {
    const std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    struct stat status {};
    // open accepts a folder for reading and only the read would fail, so folders are refused here.
    // If stat itself fails, the open below reports the reason.
    if (::stat(local.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) raiseFolder(path);
    // O_CLOEXEC keeps the descriptor from being inherited by programs that the host starts.
    const int descriptor = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) raiseCannot("cannot open", path, systemReason());
    // Closes the descriptor on every way out, also when reading raises.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    return readDescriptor(descriptor, path, limit, false);
}

FileBytes readStandardInput(std::uint64_t limit, std::string_view what) {
    return readDescriptor(STDIN_FILENO, what, limit, true);
}

FileBytes readWholeFileInParallel(std::string_view path, std::uint64_t limit) {
    // Smaller files, and blocks, than these are read in less time than threads take to share them.
    constexpr std::size_t smallestParallelFile = std::size_t{8} << 20;
    constexpr std::size_t readBlockBytes = std::size_t{4} << 20;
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
    // Asked of the open descriptor rather than the path, which might lead to another file by now.
    // A file over the limit counts as not large, and readDescriptor then raises for it.
    const bool large = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                       static_cast<std::uint64_t>(status.st_size) <= limit &&
                       static_cast<std::uint64_t>(status.st_size) >= smallestParallelFile;
    if (!large) return readDescriptor(descriptor, path, limit, false);

    const auto size = static_cast<std::size_t>(status.st_size);
    auto block = std::make_unique_for_overwrite<char[]>(size);
    adviseHugePages(block.get(), size);
    // Rounded up, so that the last block may be short: 10 MiB gives three blocks of 4, 4 and 2
    // MiB.
    const std::size_t blockCount = (size + readBlockBytes - 1) / readBlockBytes;
    // Each block writes only its own slot, so the threads need no lock. ended holds char because
    // the elements of a vector of bool share bytes.
    std::vector<int> errors(blockCount, 0);
    std::vector<char> ended(blockCount, 0);
    parallelFor(blockCount, [&](std::size_t index) {
        std::size_t at = index * readBlockBytes;
        const std::size_t end = std::min(size, at + readBlockBytes);
        while (at < end) {
            // pread takes its own position and leaves the descriptor's alone, so the threads can
            // share one descriptor; their ranges in the block do not overlap.
            const ssize_t read = ::pread(descriptor, block.get() + at, end - at, static_cast<off_t>(at));
            if (read > 0) {
                at += static_cast<std::size_t>(read);
            } else if (read == 0) {
                // The file ends before the size taken above, so it has shrunk; the whole read is
                // then done again below.
                ended[index] = 1;
                return;
            } else if (errno != EINTR) {
                // Only noted here; the error is raised after parallelFor has returned, on the
                // calling thread.
                errors[index] = errno;
                return;
            }
        }
    });
    for (const int error : errors)
        if (error != 0) raiseCannot("cannot read", path, systemReason(error));
    char probe = 0;
    // Asks for one byte past the size taken: 0 means that the file still ends there. An error
    // counts as grown as well, and the second reading then settles it.
    const bool grown = ::pread(descriptor, &probe, 1, static_cast<off_t>(size)) != 0;
    if (grown || std::find(ended.begin(), ended.end(), 1) != ended.end()) {
        // Starts over in one thread, which follows a file whose size changes; it reads from the
        // descriptor's own position, so that is set to the start.
        if (::lseek(descriptor, 0, SEEK_SET) != 0) raiseCannot("cannot read", path, systemReason());
        return readDescriptor(descriptor, path, limit, false);
    }
    return FileBytes(std::move(block), size);
}

namespace {

// The time of last change to the nanosecond, where the system keeps it so finely.
std::int64_t lastChange(const struct stat& status) {
    // Seconds and nanoseconds become one number that is compared for equality; 64 bits hold it
    // until the year 2262.
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

}  // namespace

PositionalFile::PositionalFile(std::string_view path) {
    const std::string local = hostPath(path);
    if (local.empty()) return;
    const int descriptor = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    // Kept before the checks, so that the destructor closes it when they fail. Pipes, devices and
    // folders are turned down because they cannot be read by position.
    handle_ = descriptor;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return;
    size_ = static_cast<std::uint64_t>(status.st_size);
    changed_ = lastChange(status);
    valid_ = true;
}

PositionalFile::~PositionalFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool PositionalFile::readAt(std::uint64_t offset, char* into, std::size_t bytes) const {
    while (bytes > 0) {
        const std::size_t chunk = std::min<std::size_t>(bytes, std::size_t{1} << 30);
        const ssize_t read = ::pread(static_cast<int>(handle_), into, chunk, static_cast<off_t>(offset));
        // The end of the file before all bytes are read is a failure; only an interrupted call is
        // repeated, with the same offset.
        if (read == 0 || (read < 0 && errno != EINTR)) return false;
        if (read < 0) continue;
        offset += static_cast<std::uint64_t>(read);
        into += read;
        bytes -= static_cast<std::size_t>(read);
    }
    return true;
}

bool PositionalFile::unchanged() const {
    struct stat status {};
    return ::fstat(static_cast<int>(handle_), &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size_ &&
           lastChange(status) == changed_;
}

void writeFileAtomically(std::string_view path, std::string_view bytes) {
    std::string local = hostPath(path);
    if (local.empty()) raiseNoFileName();
    // Raises for a folder, a special file or a file without write access before anything is made;
    // local is given up to it, so only target.path is used from here on.
    const SaveTarget target = saveTargetOf(path, std::move(local));
    const std::string folder = folderOf(target.path), name = nameOf(target.path);
    removeStaleTemporaries(folder, name);

    // Gives ".report.kno.save-4711-XXXXXX" in the target's folder, as a rename cannot cross file
    // systems. The process number is what a later save reads to tell whether the writer still
    // runs.
    TemporaryFile temporary(folder + "/." + name + temporaryInfix + std::to_string(::getpid()) + "-XXXXXX");
    const auto fail = [&](const char* step) {
        // errno is read first, before the string building below can change it.
        const std::string reason = systemReason();
        runtime::raise(ErrorCode::HostBadPath, "cannot save " + quoted(path) + " (" + step + "): " + reason);
    };
    if (temporary.descriptor() < 0) fail("creating a temporary file beside it");
    if (target.exists) {
        // Done before the rename, so that the target's name never shows a file with the private
        // mode that mkstemp gives.
        if (!keepOwnerAndMode(temporary.descriptor(), target.status)) fail("setting its owner and permissions");
    } else {
        // mkstemp makes the file readable by its owner only; a new document gets the usual mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The mask can be read only by setting it, hence the two calls above; a mask of 022 gives
        // the mode 0644.
        if (::fchmod(temporary.descriptor(), 0666 & ~mask) != 0) fail("setting its permissions");
    }
    if (!writeAll(temporary.descriptor(), bytes)) fail("writing");
    // Flushed before the rename, so that the new name cannot reach the disk ahead of the contents.
    if (::fsync(temporary.descriptor()) != 0) fail("flushing to the disk");
    if (!temporary.closeDescriptor()) fail("closing");
    // The rename swaps the name in one step: a program that opens the target gets the whole old
    // file or the whole new one.
    if (::rename(temporary.name().c_str(), target.path.c_str()) != 0) fail("renaming the temporary file");
    temporary.markRenamed();
    // The rename itself lasts only once the folder's entry is on the disk too.
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures here are not reported, since the new file is already in place.
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
}

#endif

void makeFolders(std::string_view path) {
    std::error_code error;
    // Makes the missing parents too, and a folder that already exists is no error. The error_code
    // form is used so that a failure is raised as HostBadPath rather than as the library's own
    // exception.
    std::filesystem::create_directories(filesystemPath(hostPath(path)), error);
    if (error) runtime::raise(ErrorCode::HostBadPath, "cannot make the folder " + quoted(path));
}

}  // namespace host::engine
