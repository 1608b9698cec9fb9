// The engine's UTF-8 texts as the windows show them.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace host::gui {

// The text exactly as it stands: a leading U+FEFF is a character of the text, not a mark to drop.
QString qtText(std::string_view utf8);

// A file's name without its folders, which may be separated by "\" or "/".
QString fileNameOf(const std::string& path);

}  // namespace host::gui
