// Automation for the programs: object creation through the class registrations in the registry
// file over the machine's defaults (registryDefaultsPath()), read afresh at each creation as the
// platform reads its registry, so that a host registered while a program runs is found and a broken
// file fails the creation, not the program's start. Broken defaults read as none, so that they
// cannot hide a registration of the user's own.
#pragma once

#include "platform/automation.h"

namespace regfile {

using runtime::Text;

class RegistryFileAutomation : public platform::Automation {
public:
    explicit RegistryFileAutomation(platform::ServerConnector& connector) : connector_(connector) {}
    runtime::ObjectRef<runtime::Object> CreateObject(const Text& progId) override;

private:
    platform::ServerConnector& connector_;
};

}  // namespace regfile
