/*
 * Keeps the menu table in a function-local static, built at the first call and shared by reference
 * afterwards, and puts the caller's version into the About text.
 */
#include "host/presentation/menus.h"

namespace host::presentation {

const std::vector<Menu>& windowMenus() {
    static const std::vector<Menu> menus = {
        {"&File",
         {{Command::OpenOutput, "&Open..."},
          {Command::OpenData, "Open &Data File..."},
          {Command::SaveAs, "Save &As...", true},
          {Command::Close, "&Close", false, true}}},
        {"&Help", {{Command::About, "&About Kestrum"}}},
    };
    return menus;
}

AboutBox aboutBox(std::string_view version) {
    return {"About Kestrum", "Kestrum, the stand-in statistics host\nVersion " + std::string(version)};
}

}  // namespace host::presentation
