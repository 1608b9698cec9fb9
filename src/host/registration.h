// The host's registration for the current user: the class registration of "Kestrum.Application"
// that the applets' automation looks up, the host's own values that the correlation applet reads
// (its sample folder and its long-file-name setting), and the session bus's .service file that
// starts the host on the first call. Unregistering removes exactly these, and only where they
// still hold what registering wrote. The same values, for an installed host, are the machine's
// registry defaults that the package installs, so that a fresh user needs no registration.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace host {

// A registration that cannot be made; what() says why, for a person.
class RegistrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RegistrationPlaces {
    std::filesystem::path registryFile;  // the .reg store's file
    std::filesystem::path serviceFile;   // .../dbus-1/services/org.kestrum.Host1.service
    std::filesystem::path executable;    // the host itself, absolute
    std::filesystem::path sampleFolder;  // holds "Employee data.sav" and "bank.sav"
    std::optional<std::filesystem::path> registryDefaults;  // the machine's, beneath registryFile
};

// The places for the running host: the .reg store's default file ($KESTRUM_REGISTRY, else under
// $XDG_CONFIG_HOME), the .service file under $XDG_DATA_HOME (~/.local/share by default), the
// host's own path, and its sample folder: ../share/kestrum beside an installed host, data beside a
// host in the build tree, and the machine's registry defaults beneath the registry file (none when
// $KESTRUM_REGISTRY names it). RegistrationError when the samples are in neither.
RegistrationPlaces currentPlaces();

// The text of the .service file for a host at `executable`.
std::string serviceFileText(const std::filesystem::path& executable);

// Each says what it did on `report`, one line a change. Both change the user's registry file alone;
// unregistering says so when the machine's defaults still register a host.
void registerHost(const RegistrationPlaces& places, std::ostream& report);
void unregisterHost(const RegistrationPlaces& places, std::ostream& report);

// The machine's registry defaults for a host installed with its sample files in `sampleFolder`
// (absolute, and not yet there while a package is built): the registry file `file`, readable by
// everyone, with the values that registerHost() writes.
void writeRegistryDefaults(const std::filesystem::path& file, const std::filesystem::path& sampleFolder,
                           std::ostream& report);

}  // namespace host
