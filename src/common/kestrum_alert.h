// The save-files question that both applets ask before they first start the host.
#pragma once

#include "platform/ui.h"
#include "runtime/flags.h"

namespace common {

inline constexpr char kestrumAlertTitle[] = "Save files before continuing";
inline constexpr std::int32_t kestrumAlertStyle = platform::msgbox::OkCancel | platform::msgbox::Exclamation;

runtime::Text kestrumAlertPrompt();

// Sets intContinue to False while the box is shown, then to True for OK and False for Cancel.
void KestrumAlert(platform::Ui& ui, runtime::Flag& intContinue);

}  // namespace common
