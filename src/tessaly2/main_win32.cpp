// The program tessaly2 on Windows: its one window on the Win32 ui, the host's registry entries
// read from the system's registry, and the host reached through COM by its ProgID.
#include "platform/win32/com/com_automation.h"
#include "platform/win32/com/com_handles.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_ui.h"
#include "tessaly2/frmCorrtabl.h"

namespace {

// The default caption of the program's message boxes: its internal name, as in its version resource.
constexpr char16_t programName[] = u"tessaly2";

}  // namespace

int main() {
    // First and last: the host's objects are released, with the window, before COM is left.
    platform::com::ComApartment apartment;
    int code = 0;
    {
        platform::win32::Win32Ui ui(GetModuleHandleW(nullptr), programName);
        platform::win32::Win32Registry registry;
        platform::com::ComAutomation automation;

        tessaly2::frmCorrtabl form(ui, automation, registry);
        form.show();
        code = platform::win32::runMessageLoop();
    }
    return code;
}
