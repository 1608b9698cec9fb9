// The Win32 half of the atomic writer: wide paths, CreateFileW, FlushFileBuffers, ReplaceFileW.
#include "fileio/atomic_file.h"

#include "fileio/atomic_file_halves.h"
#include "fileio/win32_files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

namespace fileio {

namespace win32 {

// Runs the conversion twice: the first call, given no buffer, returns the number of bytes, and the
// second fills a string of that size. Empty text and a failed conversion both measure 0 and give
// an empty string, so a caller cannot tell them apart.
std::string narrow(const wchar_t* text, int length) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::optional<std::wstring> widen(std::string_view text) {
    // MultiByteToWideChar fails on a length of 0, which would make empty text look like bad UTF-8.
    if (text.empty()) return std::wstring();
    // MB_ERR_INVALID_CHARS makes the measuring call fail on malformed bytes instead of replacing
    // them. The second call converts the same bytes, so it can do without the flag.
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string systemReason(DWORD error) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, hence the cast and the LocalFree. IGNORE_INSERTS leaves
    // placeholders such as %1 as they are, since no values are passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) return "system error " + std::to_string(error);
    std::string reason = narrow(buffer, static_cast<int>(length));
    ::LocalFree(buffer);
    // Turns "Access is denied.\r\n" into "Access is denied", so that callers can put the reason
    // inside a longer sentence.
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

}  // namespace win32

namespace {

using Kind = SaveError::Kind;
using win32::Handle;
using win32::narrow;
using win32::systemReason;

// Hides the shared widen within this namespace and turns its empty answer into a SaveError, so the
// code below can use the result directly.
std::wstring widen(std::string_view text) {
    auto wide = win32::widen(text);
    if (!wide) throw SaveError(Kind::System, "", "the name is not UTF-8 text");
    return *wide;
}

// The default argument is evaluated at the call, before the body builds strings that could change
// the thread's last error. A caller that does other work after the failing call has to store the
// code first and pass it in.
[[noreturn]] void failStep(const char* step, DWORD error = ::GetLastError()) {
    throw SaveError(Kind::System, step, systemReason(error));
}

// Lets other processes read, write, rename or delete the file while a handle opened with this mode
// exists.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a save replaces: the file that a link leads to, whether it exists.
struct SaveTarget {
    std::wstring path;
    bool exists = false;
};

// The system follows the links when it opens a file, and names the file it reached.
SaveTarget saveTargetOf(const std::wstring& wide) {
    // Describes the link itself, not the file it leads to. That is how the reparse point flag can
    // be tested further down, while CreateFileW follows the link.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // Nothing by that name yet is a normal case: the save creates the file. A missing folder
        // also passes here and shows up when the temporary cannot be created. Other errors fall
        // through to the open below, which reports its own reason.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {wide, false};
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw SaveError(Kind::NotAFile, "", "it is a folder, not a file");
    }
    // Asking for attributes alone needs neither read nor write access to the contents. Without
    // FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, and a link to a folder would fail here
    // instead of being reported as a folder below.
    Handle reached(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!reached.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_CANT_RESOLVE_FILENAME)
            throw SaveError(Kind::LinkLoop, "", "it is a symbolic link that leads through too many links (a loop of links?)");
        failStep("looking it up", error);
    }
    // Names such as NUL open like files, but they have no contents that a rename could replace.
    if (::GetFileType(reached.get()) != FILE_TYPE_DISK) throw SaveError(Kind::NotAFile, "", "it is a device, not a file");
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(reached.get(), &information)) failStep("looking it up");
    // Repeats the folder test on what was reached, because the first one saw only the attributes
    // of the link.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw SaveError(Kind::NotAFile, "", "it is a folder, not a file");
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        throw SaveError(Kind::NotWritable, "", "the file is read-only");
    SaveTarget target{wide, true};
    // Other files keep the path as it was given; a link is exchanged for the path of the file
    // behind it, so that the rename replaces that file and leaves the link in place.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        std::wstring final(MAX_PATH, L'\0');
        DWORD length = ::GetFinalPathNameByHandleW(reached.get(), final.data(), static_cast<DWORD>(final.size()), 0);
        // When the buffer is too small the result is the size needed with the terminator,
        // otherwise the length without it. A path of 300 characters gives 301 at first, the buffer
        // grows to 301, and the second call returns 300, which is below the size and so a success.
        if (length >= final.size()) {
            final.resize(length);
            length = ::GetFinalPathNameByHandleW(reached.get(), final.data(), static_cast<DWORD>(final.size()), 0);
        }
        if (length == 0 || length >= final.size()) failStep("following its link");
        final.resize(length);
        target.path = final;
    }
    // Write access, which only the system can judge from the file's security: an open for
    // writing that neither truncates nor keeps the file.
    Handle writable(::CreateFileW(target.path.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!writable.valid()) {
        const DWORD error = ::GetLastError();
        throw SaveError(Kind::NotWritable, "", systemReason(error) + "; the file is read-only or another user's");
    }
    return target;
}

// The folder part of a path, with its separator, and the name after it.
std::pair<std::wstring, std::wstring> splitFolder(const std::wstring& path) {
    // The colon counts as a separator for paths relative to a drive: "C:b.txt" gives "C:" and
    // "b.txt", "C:\a\b.txt" gives "C:\a\" and "b.txt", and a bare "b.txt" gives an empty folder.
    // Folder and name joined again are the original path.
    const std::size_t separator = path.find_last_of(L"\\/:");
    if (separator == std::wstring::npos) return {std::wstring(), path};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

// LockFileEx locks belong to the handle, so the lock goes when the handle closes.
class FileLock {
public:
    // Locks a separate file beside the target, because the save swaps the target for another file
    // and a lock on the old one would not hold back a writer that opens the new one. OPEN_ALWAYS
    // creates the lock file on first use, and nothing here removes it.
    FileLock(const std::wstring& target, std::chrono::milliseconds wait)
        : lock_(::CreateFileW((target + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (!lock_.valid()) failStep("opening its lock file");
        detail::waitForLock(
            [this] {
                // Zeroed, it names offset 0, and the call locks one byte from there. The range may
                // lie past the end of the file, so an empty lock file will do, and writers exclude
                // each other because they lock the same byte.
                OVERLAPPED whole{};
                if (::LockFileEx(lock_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
                    return true;
                const DWORD error = ::GetLastError();
                // A violation means that another handle holds the lock, so the answer is false and
                // waitForLock decides about trying again. Other errors would not go away by
                // waiting and end the save.
                if (error != ERROR_LOCK_VIOLATION) failStep("locking it", error);
                return false;
            },
            wait, narrow(target) + ".lock");
    }

private:
    Handle lock_;
};

// Tells whether the process that made a temporary is still there, which decides together with the
// file's age whether the file is stale.
bool processRuns(unsigned long process) {
    const HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    // ERROR_INVALID_PARAMETER is the system's answer for an id that no process has.
    if (handle == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it runs
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code has to be looked at too.
    const bool runs = ::GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    ::CloseHandle(handle);
    return runs;
}

// Joins the two halves into one count of 100-nanosecond ticks: high 1 and low 5 give 4294967301.
std::uint64_t ticksOf(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A temporary that stays harms nothing but space, so a failure to list or remove one is let pass.
void removeStaleTemporaries(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    // The pattern is a coarse filter; writerOfTemporary decides below which names count as
    // temporaries. An empty folder makes the pattern relative to the current directory, as it does
    // for the target.
    const HANDLE search = ::FindFirstFileW((folder + L".*.save-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    constexpr std::uint64_t ticksPerSecond = 10'000'000;
    do {
        // In a do-while loop, continue goes on to the FindNextFileW condition, so a skipped entry
        // still advances the search.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        const std::wstring entry = found.cFileName;
        const auto writer = writerOfTemporary(narrow(entry));
        if (!writer) continue;
        const std::uint64_t written = ticksOf(found.ftLastWriteTime);
        // The subtraction is unsigned, so a write time later than the clock is taken as age 0
        // instead of wrapping to a huge age. A file written 25,000,000 ticks ago is 2 seconds old.
        const std::chrono::seconds age(
            static_cast<std::int64_t>(ticksOf(now) > written ? (ticksOf(now) - written) / ticksPerSecond : 0));
        if (temporaryIsStale(age, processRuns(*writer))) ::DeleteFileW((folder + entry).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// A new file beside the target, by a name that nobody else is making at the same time.
Handle createTemporary(const std::wstring& folder, const std::wstring& name, std::wstring& made) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed() ^ static_cast<unsigned>(::GetTickCount64()));
    // The array holds 62 characters and a terminator, so sizeof is 63 and the last index to pick
    // is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    const std::string utf8Name = narrow(name);
    Handle file;
    // Another round is made when the name is already taken. On any other error a new name would
    // not help, and the caller gets an invalid handle.
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        std::string unique(temporaryUniqueLength, ' ');
        for (char& c : unique) c = letters[pick(random)];
        made = folder + widen(temporaryName(utf8Name, ::GetCurrentProcessId(), unique));
        // CREATE_NEW fails on an existing file, so the temporary of another writer is not
        // overwritten. Share mode 0 keeps others from opening the file while it is being written.
        file.reset(::CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return file;
}

bool writeAll(HANDLE file, std::string_view bytes) {
    // WriteFile takes a 32-bit count, so larger contents go out in pieces of at most 1 GiB: 2.5
    // GiB take at least three writes.
    constexpr std::size_t largestWrite = std::size_t{1} << 30;
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), largestWrite));
        // A write that succeeds with 0 bytes counts as a failure, or the loop would not end.
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        // Drops just what was written, so a partial write continues where it stopped.
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

// Prepares the new contents in a temporary beside the target and then renames it into place, so
// that readers of the target find either the old contents or the new. A failure before the rename
// leaves the target as it was.
Saved detail::save(std::string_view path, const SaveRules& rules, const detail::Produce& produce) {
    const std::wstring wide = widen(path);
    SaveTarget target = saveTargetOf(wide);
    // Declared before the temporary and its removal, so it is destroyed after them, and the
    // cleanup of a failed save still runs under the lock.
    std::optional<FileLock> lock;
    // The lock is taken on the resolved path, so writers that come through different links to one
    // file meet at the same lock file. It comes before produce, which can then rely on the target
    // while it builds the contents.
    if (rules.lockWait) lock.emplace(target.path, *rules.lockWait);
    const auto [folder, name] = splitFolder(target.path);
    removeStaleTemporaries(folder);
    // This is a view, not a copy: the bytes behind it must stay valid until writeAll returns. An
    // exception from produce leaves no temporary, since none has been made yet.
    const std::string_view bytes = produce(narrow(target.path));

    std::wstring temporary;
    Handle file = createTemporary(folder, name, temporary);
    if (!file.valid()) failStep("creating a temporary file beside it");
    // Closed first: a file open without delete sharing cannot be removed.
    detail::RemovedUnlessKept removal([&] {
        file.close();
        ::DeleteFileW(temporary.c_str());
    });
    if (!writeAll(file.get(), bytes)) failStep("writing");
    // Has to come before the rename. Otherwise a power failure could leave the target's name on a
    // file whose contents had not reached the disk.
    if (!::FlushFileBuffers(file.get())) failStep("flushing to the disk");
    // Read after the writes, so that size and time include them, and before the close, since it
    // needs the handle.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information)) failStep("flushing to the disk");
    // The file was opened without sharing, so it must be closed before it can be renamed. A failed
    // close stops the save while the target is still untouched.
    if (!file.close()) failStep("closing");
    // ReplaceFileW keeps the replaced file's attributes, security and creation time. Where it
    // cannot (another volume's rules, a file system without them) the plain move still replaces
    // the file. Write-through: the move returns only once it is on the disk, as the folder's
    // flush does on POSIX.
    constexpr DWORD replaceFlags = REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
    // ReplaceFileW needs an existing file to replace, so a new target goes straight to the move.
    // The flags let the replacement succeed even when attributes or access lists cannot be carried
    // over.
    const bool replaced = target.exists && ::ReplaceFileW(target.path.c_str(), temporary.c_str(), nullptr,
                                                          replaceFlags, nullptr, nullptr);
    if (!replaced &&
        !::MoveFileExW(temporary.c_str(), target.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failStep("renaming the temporary file");
    // Comes after the rename because until then each exception must delete the temporary.
    removal.keep();
    // The system gives the file index and the size in 32-bit halves: a high half of 1 and a low
    // half of 0 make a size of 4 GiB.
    const FileIdentity written{information.dwVolumeSerialNumber,
                               (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
                               (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
                               static_cast<std::int64_t>(ticksOf(information.ftLastWriteTime))};
    return {narrow(target.path), written};
}

void makeOwnFolders(std::string_view folder) {
    // A folder under the user's profile is the user's alone by its inherited security.
    const std::optional<std::wstring> wide = win32::widen(folder);
    if (!wide) throw SaveError(SaveError::Kind::System, "making the folder", "the path is not UTF-8 text");
    std::error_code error;
    // Creates missing parents as well, and a folder that already exists is no error. The
    // error_code form keeps filesystem exceptions out, so a failure it reports reaches the caller
    // as a SaveError.
    std::filesystem::create_directories(std::filesystem::path(*wide), error);
    if (error) throw SaveError(SaveError::Kind::System, "making the folder", error.message());
}

}  // namespace fileio
