// File access shared by the readers and writers: host paths, whole-file reads, atomic writes.
// Paths are UTF-8 text. Two implementations: POSIX calls, and Win32 calls on wide paths.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace host::engine {

// A path as callers give it to the host, with "\" or "/" between folders, in the form this
// system opens.
std::string hostPath(std::string_view path);

// Asks for huge pages for the whole 2 MB pages inside the block, where the system offers them on
// request: filling tens of megabytes page by page costs more than reading them. Call it before
// the block is first written.
void adviseHugePages(void* data, std::size_t bytes);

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

// The whole file. HostBadPath (naming the path and the reason) when it cannot be read.
FileBytes readWholeFile(std::string_view path);

// Replaces the file at path with bytes so that no reader ever sees half of it: a temporary file
// beside it, flushed to the disk, then renamed over it. HostBadPath when any step fails; the
// old file, if any, is then untouched.
void writeFileAtomically(std::string_view path, std::string_view bytes);

// Makes the folder and the folders above it that are missing. HostBadPath when it cannot.
void makeFolders(std::string_view path);

}  // namespace host::engine
