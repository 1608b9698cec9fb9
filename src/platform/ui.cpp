#include "platform/ui.h"

#include "runtime/conversions.h"
#include "runtime/stances.h"

#include <new>

namespace platform {

Text unhandledErrorPrompt(const runtime::RuntimeError& error) {
    return u"Run-time error '" + runtime::toDecimalText(error.number()) + u"':\r\n\r\n" + error.description();
}

namespace {

void showUnhandledError(Ui& ui, const runtime::RuntimeError& error) {
    try {
        ui.messageBox({unhandledErrorPrompt(error), ui.programTitle(), msgbox::OkOnly | msgbox::Critical});
    } catch (const runtime::ProgramEnded&) {
        // The program already ended while the handler ran; the message has no window left to show in.
    }
}

}  // namespace

bool dispatchEvent(Ui& ui, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const runtime::ProgramEnded&) {
        ui.quit();
    } catch (const runtime::RuntimeError& error) {
        showUnhandledError(ui, error);
        ui.quit();
    } catch (const std::bad_alloc&) {
        // The unwinding has given back what the handler held, so the message box can be made.
        showUnhandledError(ui, runtime::RuntimeError(runtime::ErrorCode::OutOfMemory));
        ui.quit();
    }
    return false;
}

}  // namespace platform
