// File access shared by the readers and writers: host paths, whole-file reads, atomic writes.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string_view>

namespace host::engine {

// A path as callers give it to the host, with "\" or "/" between folders, in the form this
// system opens.
QString hostPath(const QString& path);

// Asks for huge pages for the whole 2 MB pages inside the block, where the system offers them on
// request: filling tens of megabytes page by page costs more than reading them. Call it before
// the block is first written.
void adviseHugePages(void* data, std::size_t bytes);

// The whole file. HostBadPath (naming the path and the reason) when it cannot be read.
QByteArray readWholeFile(const QString& path);

// Replaces the file at path with bytes so that no reader ever sees half of it: a temporary file
// beside it, flushed to the disk, then renamed over it. HostBadPath when any step fails; the
// old file, if any, is then untouched.
void writeFileAtomically(const QString& path, std::string_view bytes);

}  // namespace host::engine
