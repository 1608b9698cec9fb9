// File access shared by the readers and writers: host paths, whole-file reads, atomic writes.
// Paths are UTF-8 text. Two halves: POSIX calls (files_posix.cpp), and Win32 calls on wide paths
// (files_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace host::engine {

// Whether this is a 64-bit process: the readers' limits are smaller in a 32-bit one, whose whole
// address space is 2 to 4 GB.
inline constexpr bool wideAddresses = sizeof(void*) >= 8;

// "4 GiB", "16 MiB", "512 bytes": a limit as messages give it.
std::string byteSizeText(std::uint64_t bytes);

// A path as callers give it to the host, with "\" or "/" between folders, in the form this
// system opens.
std::string hostPath(std::string_view path);

// Asks for huge pages for the whole 2 MB pages inside the block, where the system offers them on
// request: filling tens of megabytes page by page costs more than reading them. Call it before
// the block is first written.
void adviseHugePages(void* data, std::size_t bytes);

// Lets the system take back the whole pages inside a block that is kept but not in use, when it
// runs short of memory, and leaves them in place otherwise: a later write to one that was not
// taken keeps it as it is, one that was taken comes back zeroed. Nothing where the system
// offers no such advice.
void adviseFreeable(void* data, std::size_t bytes);

// A whole file's bytes in one block. The block is not cleared before the file is read into it:
// for a file of tens of megabytes that would cost as much as a good part of the reading.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}

    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// The whole file. HostBadPath (naming the path and the reason) when it cannot be read, when it
// is a device rather than a file, or when it holds more than limit bytes: a regular file is
// refused by its size before it is read, a pipe once more than limit bytes have come.
FileBytes readWholeFile(std::string_view path, std::uint64_t limit);

// As readWholeFile, but a large regular file is read in blocks by several threads at once
// (parallelFor): the copying from the system's cache and the first touch of each fresh page of
// the block are then shared out. A file that changes size while it is read is read again whole,
// as readWholeFile reads it.
FileBytes readWholeFileInParallel(std::string_view path, std::uint64_t limit);

// Standard input to its end, as readWholeFile reads a pipe, a terminal too; what names it in
// errors.
FileBytes readStandardInput(std::uint64_t limit, std::string_view what);

// A regular file opened for reading at any offset: a reader that goes over a large file in blocks,
// several at once, holds only the blocks it works on. Never raises: a path that cannot be opened,
// or that is no regular file, gives a file that is not valid(), and the caller reads it whole
// (readWholeFile) for its error.
class PositionalFile {
public:
    explicit PositionalFile(std::string_view path);
    ~PositionalFile();
    PositionalFile(const PositionalFile&) = delete;
    PositionalFile& operator=(const PositionalFile&) = delete;

    bool valid() const { return valid_; }
    std::uint64_t size() const { return size_; }  // when it was opened
    // Reads bytes from offset; false unless every one of them was read. Threads may read at once.
    bool readAt(std::uint64_t offset, char* into, std::size_t bytes) const;
    // Whether the file has kept its size and time of last change since it was opened.
    bool unchanged() const;

private:
    std::intptr_t handle_ = -1;  // a descriptor, or a Win32 HANDLE
    bool valid_ = false;
    std::uint64_t size_ = 0;
    std::int64_t changed_ = 0;  // the time of last change, in the system's own units
};

// Replaces the file at path with bytes so that no reader ever sees half of it: a temporary file
// beside it, flushed to the disk, then renamed over it, by fileio::writeFileAtomically, whose header
// gives what is replaced through links, what is refused, the permissions and owner kept, and the
// temporaries' names and clean-up. A new file gets the usual mode (0666 less the umask).
// HostBadPath, naming the path and the reason, when any step fails; the old file, if any, is then
// untouched.
void writeFileAtomically(std::string_view path, std::string_view bytes);

// Makes the folder and the folders above it that are missing. HostBadPath when it cannot.
void makeFolders(std::string_view path);

}  // namespace host::engine
