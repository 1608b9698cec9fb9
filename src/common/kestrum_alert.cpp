/*
 * Asks the user to save open files and turns the answer into a runtime flag. The prompt's three
 * paragraphs are joined by blank lines, and the title and buttons come from the header's
 * constants.
 */
#include "common/kestrum_alert.h"

namespace common {

runtime::Text kestrumAlertPrompt() {
    const runtime::Text lineBreak = u"\r\n";
    runtime::Text prompt =
        u"If you are currently running Kestrum, save changes to your Kestrum files before selecting OK.";
    prompt = prompt + lineBreak + lineBreak + u"Any unsaved changes will be lost if you continue without saving.";
    prompt = prompt + lineBreak + lineBreak + u"Select OK to continue, Cancel to quit this application.";
    return prompt;
}

void KestrumAlert(platform::Ui& ui, runtime::Flag& intContinue) {
    // Set before the box opens, so that an exception from messageBox leaves the flag False.
    intContinue = runtime::False;
    const std::int32_t answer =
        ui.messageBox({kestrumAlertPrompt(), runtime::ascii(kestrumAlertTitle), kestrumAlertStyle});
    intContinue = answer == platform::msgbox::Cancel ? runtime::False : runtime::True;
}

}  // namespace common
