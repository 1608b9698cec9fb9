// What the POSIX and Win32 halves of the file layer share (files_posix.cpp, files_win32.cpp):
// the errors they raise and the reading loop. For those two files and files.cpp alone.
#pragma once

#include "host/engine/system/files.h"
#include "host/engine/text/text_checks.h"
#include "runtime/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace host::engine::file_layer {

inline std::string quoted(std::string_view path) { return quotedPathForMessage(path); }

[[noreturn]] inline void raiseNoFileName() {
    runtime::raise(runtime::ErrorCode::HostBadPath, "no file name was given");
}

[[noreturn]] inline void raiseFolder(std::string_view path) {
    runtime::raise(runtime::ErrorCode::HostBadPath, quoted(path) + " is a folder, not a file");
}

[[noreturn]] inline void raiseCannot(const char* what, std::string_view path, const std::string& reason) {
    runtime::raise(runtime::ErrorCode::HostBadPath, std::string(what) + " " + quoted(path) + ": " + reason);
}

[[noreturn]] inline void raiseTooLarge(std::string_view path, std::uint64_t limit) {
    runtime::raise(runtime::ErrorCode::HostBadPath, quoted(path) + " is larger than the " + byteSizeText(limit) +
                                                        " that the host reads as this kind of file");
}

[[noreturn]] inline void raiseDevice(std::string_view path) {
    runtime::raise(runtime::ErrorCode::HostBadPath,
                   quoted(path) + " is a device, not a file; give the name of a file");
}

enum class ReadResult { Whole, Fault, TooLarge };

// Reads to the end through readSome(into, room), which gives the bytes read, 0 at the end or
// -1 on a fault. expected is the file's size where it has one, else 0. Never holds more than
// limit bytes.
template <class ReadSome>
ReadResult readToEnd(std::size_t expected, std::uint64_t limit, ReadSome readSome, FileBytes& result) {
    constexpr std::size_t firstBlockOfUnknownSize = 64 * 1024;
    const auto largest = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
    std::size_t capacity = std::min(expected > 0 ? expected : firstBlockOfUnknownSize, largest);
    auto block = std::make_unique_for_overwrite<char[]>(capacity);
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
            if (static_cast<std::size_t>(read) > largest - size) return ReadResult::TooLarge;
            capacity = std::max(capacity > largest / 2 ? largest : 2 * capacity, size + static_cast<std::size_t>(read));
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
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
    result = FileBytes(std::move(block), size);
    return ReadResult::Whole;
}

// readToEnd for the file that path names: its bytes, else HostBadPath for a file over the limit or
// for a fault, whose reason faultReason() gives.
template <class ReadSome, class FaultReason>
FileBytes readToEndOrRaise(std::string_view path, std::size_t expected, std::uint64_t limit, ReadSome readSome,
                           FaultReason faultReason) {
    FileBytes bytes;
    switch (readToEnd(expected, limit, readSome, bytes)) {
    case ReadResult::Whole: return bytes;
    case ReadResult::TooLarge: raiseTooLarge(path, limit);
    case ReadResult::Fault: break;
    }
    raiseCannot("cannot read", path, faultReason());
}

}  // namespace host::engine::file_layer
