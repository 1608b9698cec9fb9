#include "platform/regfile/regfile_automation.h"

#include "platform/regfile/regfile_store.h"
#include "runtime/errors.h"

#include <optional>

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
    // Broken defaults must not hide a registration in the user's own file, so they read as none;
    // they are named only when the class is not found, where they may be why.
    std::optional<Text> unreadableDefaults;
    if (const auto defaults = registryDefaultsPath()) {
        try {
            store.loadDefaults(*defaults);
        } catch (const runtime::RuntimeError& error) {
            unreadableDefaults = error.description();
        }
    }
    platform::RegisteredAutomation registered(store, connector_);
    std::optional<platform::ServerRegistration> server;
    try {
        server = registered.lookUp(progId);
    } catch (const runtime::RuntimeError& error) {
        if (!unreadableDefaults) throw;
        throw runtime::RuntimeError(
            error.number(), error.description() + u" The machine's registry defaults cannot be read either: " +
                                *unreadableDefaults);
    }
    return connector_.connect(*server);
}

}  // namespace regfile
