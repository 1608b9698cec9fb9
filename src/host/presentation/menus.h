// The menus of the host's document windows and the texts of Help > About, decided once for every
// toolkit; each backend builds its menu bar from the table and gives each command its platform's
// standard key (Open, Save As, Close). An "&" marks an entry's access key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::presentation {

enum class Command { OpenOutput, OpenData, SaveAs, Close, About };

struct MenuEntry {
    Command command;
    const char* label;
    bool outputOnly = false;       // in output windows only
    bool separatorBefore = false;  // a line above it
};

struct Menu {
    const char* title;
    std::vector<MenuEntry> entries;
};

// File (Open..., Open Data File..., Save As..., Close) and Help (About Kestrum), in order.
const std::vector<Menu>& windowMenus();

struct AboutBox {
    std::string title;
    std::string text;
};
AboutBox aboutBox(std::string_view version);

}  // namespace host::presentation
