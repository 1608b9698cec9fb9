// .kno files: an output document as versioned JSON, described in docs/kno-format.md.
#pragma once

#include "host/engine/system/files.h"
#include "host/engine/documents/output.h"

#include <cstdint>

#include <memory>
#include <string>
#include <string_view>

namespace host::engine {

inline constexpr char knoFormatName[] = "kestrum-output";
inline constexpr int knoFormatVersion = 1;
// The largest .kno file that the host opens.
inline constexpr std::uint64_t maxKnoFileBytes = std::uint64_t{wideAddresses ? 2048 : 256} << 20;

std::string knoText(const OutputDocument& document);

// Saves atomically: a reader sees the old file or the whole new one. HostBadPath when the file
// cannot be written. The document's path becomes the file's.
void saveKno(OutputDocument& document, std::string_view path);

// Reads a whole document. HostFileFormat when the text is not a .kno, is of a newer version, or
// is damaged or cut short, saying which; nothing half-read is returned. fileName only names
// the file in messages.
std::unique_ptr<OutputDocument> parseKno(std::string_view text, std::string_view fileName);

// HostBadPath when the file cannot be read, else as parseKno.
std::unique_ptr<OutputDocument> openKno(std::string_view path);

}  // namespace host::engine
