#include "common/kestrum_alert.h"

namespace common {

QString kestrumAlertPrompt() {
    const QString lineBreak = QStringLiteral("\r\n");
    QString prompt = QStringLiteral(
        "If you are currently running Kestrum, save changes to your Kestrum files before selecting OK.");
    prompt = prompt + lineBreak + lineBreak + QStringLiteral("Any unsaved changes will be lost if you continue without saving.");
    prompt = prompt + lineBreak + lineBreak + QStringLiteral("Select OK to continue, Cancel to quit this application.");
    return prompt;
}

void KestrumAlert(platform::Ui& ui, runtime::Flag& intContinue) {
    intContinue = runtime::False;
    const std::int32_t answer =
        ui.messageBox({kestrumAlertPrompt(), QString::fromUtf8(kestrumAlertTitle), kestrumAlertStyle});
    intContinue = answer == platform::msgbox::Cancel ? runtime::False : runtime::True;
}

}  // namespace common
