// The display form of a chosen file's path: at most 39 characters where the path allows.
#pragma once

#include <QChar>
#include <QString>

namespace pellany {

// The folder separator of the platform the program runs on. The shortening searches for it and
// writes it into its marker; a path written with another separator would never be shortened.
#ifdef _WIN32
inline constexpr QChar directorySeparator = u'\\';
#else
inline constexpr QChar directorySeparator = u'/';
#endif

// Replaces strFileSelected with its display form. The working positions are 16-bit, so a separator
// at position 32767 or later raises the overflow error, before the string changes.
void TruncateFilename(QString& strFileSelected, QChar separator);

}  // namespace pellany
