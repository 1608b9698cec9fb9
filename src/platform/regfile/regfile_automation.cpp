#include "platform/regfile/regfile_automation.h"

#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

namespace regfile {

runtime::ObjectRef<runtime::Object> RegistryFileAutomation::CreateObject(const Text& progId) {
    RegFileStore store;
    try {
        store.load(defaultRegistryPath());
    } catch (const runtime::RuntimeError& error) {
        // As on the original platform, an unreadable registry leaves the class unregistered.
        runtime::raise(runtime::ErrorCode::CannotCreateObject,
                       u"the class registration of \"" + progId + u"\" cannot be read: " + error.description());
    }
    return platform::RegisteredAutomation(store, connector_).CreateObject(progId);
}

}  // namespace regfile
