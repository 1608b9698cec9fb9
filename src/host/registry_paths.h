// The registry entries that register the host, for both host programs: the Linux host writes them
// into its .reg store (host/registration.cpp), the Windows host into the system's registry
// (host/com/host_registration.cpp), and the Windows installer writes the same ones
// (packaging/windows/tessaly.wxs.in, whose build reads them from this file). Keys are relative to
// their root: HKEY_CURRENT_USER for the host's own values, a Software\Classes key for the class.
#pragma once

namespace host::registry {

inline constexpr char classesKey[] = "Software\\Classes";
inline constexpr char progId[] = "Kestrum.Application";
// What the ProgID's and the class's default values show a person.
inline constexpr char friendlyName[] = "Kestrum Application";

inline constexpr char directoryKey[] = "Software\\Kestrum\\Kestrum for Windows\\7.0\\Kestrumwin";
inline constexpr char directoryValue[] = "Directory";
inline constexpr char setupKey[] = "Software\\Kestrum\\Kestrum for Windows\\7.0\\Setup";
inline constexpr char longFileNamesValue[] = "LongFileNames";
// The long names of the sample files ("Employee data.sav") serve on this host.
inline constexpr char longFileNamesOn[] = "1";

}  // namespace host::registry
