// The regedit export format, read and written.
//
// Reads: "REGEDIT4" files (ANSI, which is UTF-8 here) and "Windows Registry Editor Version 5.00"
// files (UTF-16LE with its BOM, or UTF-8 with or without one); LF or CRLF. Keys and [-key]
// deletions; values "name" or @ (the default value) as "string" (escapes \\ and \"), dword:,
// hex: and hex(N): for any type N, with continuation lines (a trailing backslash, the next line
// indented); "name"=- deletions; comments (;) and blank lines. In a REGEDIT4 file the bytes of
// hex(1), hex(2) and hex(7) are ANSI text and become UTF-16LE; in a 5.00 file they are taken as
// they are.
// Writes: the 5.00 export form, UTF-16LE with BOM and CRLF.
// Lacks: the "\n" escapes and inline comments that some writers add, strings that span lines, and
// value names holding a line break (the format has no way to write them).
#pragma once

#include "platform/regfile/key_tree.h"

#include <string>
#include <string_view>

namespace regfile {

// The keys of a file's bytes; `fileName` (UTF-8) only names the file in errors. A malformed file
// raises FileFormat with "<file>:<line>: <what is wrong>".
KeyTree readRegText(std::string_view bytes, std::string_view fileName);

// The file's bytes in the 5.00 export form.
platform::Bytes writeRegText(const KeyTree& keys);

}  // namespace regfile
