#include "platform/ui.h"

#include "runtime/stances.h"

namespace platform {

QString unhandledErrorPrompt(const runtime::RuntimeError& error) {
    return QStringLiteral("Run-time error '%1':\r\n\r\n%2").arg(error.number()).arg(error.description());
}

bool dispatchEvent(Ui& ui, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const runtime::ProgramEnded&) {
        ui.quit();
    } catch (const runtime::RuntimeError& error) {
        try {
            ui.messageBox({unhandledErrorPrompt(error), ui.programTitle(), msgbox::OkOnly | msgbox::Critical});
        } catch (const runtime::ProgramEnded&) {
            // The program already ended while the handler ran; the message has no window left to show in.
        }
        ui.quit();
    }
    return false;
}

}  // namespace platform
