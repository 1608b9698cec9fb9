// The display form of a chosen file's path: at most 39 characters where the path allows. Lengths and
// positions count 16-bit units, as the platform's texts do.
#pragma once

#include "runtime/text.h"

namespace pellany {

// The folder separator of the platform the program runs on. The shortening searches for it and
// writes it into its marker; a path written with another separator would never be shortened.
#ifdef _WIN32
inline constexpr char16_t directorySeparator = u'\\';
#else
inline constexpr char16_t directorySeparator = u'/';
#endif

// Replaces strFileSelected with its display form. The working positions are 16-bit, so a separator
// at position 32767 or later raises the overflow error, before the string changes.
void TruncateFilename(runtime::Text& strFileSelected, char16_t separator);

}  // namespace pellany
