#include "platform/regfile/regfile_automation.h"

#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

namespace regfile {

runtime::ObjectRef<runtime::Object> RegistryFileAutomation::CreateObject(const QString& progId) {
    RegFileStore store;
    try {
        store.load(defaultRegistryPath());
    } catch (const runtime::RuntimeError& error) {
        // As on the original platform, an unreadable registry leaves the class unregistered.
        runtime::raise(runtime::ErrorCode::CannotCreateObject,
                       QStringLiteral("the class registration of \"%1\" cannot be read: %2").arg(progId, error.description()));
    }
    return platform::RegisteredAutomation(store, connector_).CreateObject(progId);
}

runtime::ObjectRef<runtime::Object> UnreachableServerConnector::connect(
    const platform::ServerRegistration& registration) {
    runtime::raise(runtime::ErrorCode::CannotCreateObject,
                   QStringLiteral("\"%1\" is registered as %2 at %3, but this build of the program has no bus client "
                                  "to reach it; the host is not available. Use a build with the host's bus client.")
                       .arg(registration.progId, registration.busName, registration.objectPath));
}

}  // namespace regfile
