// The program pellany on Windows: its one window on the Win32 ui, with the host reached through
// COM by its ProgID.
#include "pellany/wManWin.h"
#include "platform/win32/com/com_automation.h"
#include "platform/win32/com/com_handles.h"
#include "platform/win32/win32_ui.h"

namespace {

// The default caption of the program's message boxes: its internal name, as in its version resource.
constexpr char16_t programName[] = u"pellany";

}  // namespace

int main() {
    // First and last: the host's objects are released, with the window, before COM is left.
    platform::com::ComApartment apartment;
    int code = 0;
    {
        platform::win32::Win32Ui ui(GetModuleHandleW(nullptr), programName);
        platform::com::ComAutomation automation;

        pellany::wManWin form(ui, automation);
        form.show();
        code = platform::win32::runMessageLoop();
    }
    return code;
}
