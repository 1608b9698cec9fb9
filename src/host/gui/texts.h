// The engine's UTF-8 texts as the windows show them.
#pragma once

#include <QString>

#include <string_view>

namespace host::gui {

// The text exactly as it stands: a leading U+FEFF is a character of the text, not a mark to drop.
QString qtText(std::string_view utf8);

}  // namespace host::gui
