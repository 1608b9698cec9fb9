// Automation object creation by ProgID. As on the original platform, the class registration is
// looked up in the registry: HKEY_CURRENT_USER\Software\Classes\<ProgID>\DBusServer holds the
// server's bus name ("BusName") and object path ("ObjectPath"). No registration, or a server that
// cannot be reached, is the "cannot create object" error.
#pragma once

#include "platform/registry.h"
#include "runtime/object.h"
#include "runtime/text.h"

namespace platform {

class Automation {
public:
    virtual ~Automation() = default;
    // Gives the server's object; the caller takes it as the interface it needs (ObjectRef::as).
    virtual runtime::ObjectRef<runtime::Object> CreateObject(const Text& progId) = 0;
};

struct ServerRegistration {
    Text progId;
    Text busName;
    Text objectPath;
};

// Connects to a registered server, starting it if need be. Raises CannotCreateObject when it
// cannot.
class ServerConnector {
public:
    virtual ~ServerConnector() = default;
    virtual runtime::ObjectRef<runtime::Object> connect(const ServerRegistration& registration) = 0;
};

// The registry key of a ProgID's registration.
Text classRegistrationKey(const Text& progId);

// Reads the registration and hands it to the connector.
class RegisteredAutomation : public Automation {
public:
    RegisteredAutomation(const RegistryStore& store, ServerConnector& connector)
        : store_(store), connector_(connector) {}
    runtime::ObjectRef<runtime::Object> CreateObject(const Text& progId) override;

    // The registration of a ProgID; raises CannotCreateObject when it is missing or incomplete.
    ServerRegistration lookUp(const Text& progId) const;

private:
    const RegistryStore& store_;
    ServerConnector& connector_;
};

}  // namespace platform
