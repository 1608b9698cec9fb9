#!/usr/bin/env python3
"""Installs tessaly-<version>.msi in a fresh Wine prefix, as a user would (msiexec /i /qn), checks
its files, shortcuts and registry entries, creates "Kestrum.Application" from a script with no
/RegServer, then uninstalls it (msiexec /x /qn) and checks that no file, shortcut or registry entry
of ours is left, the installer's own records included.

    installer_test.py WINE WINESERVER MSI SCRIPT

WINEPREFIX names the prefix, made afresh by the test's fixture.
"""
import os
import pathlib
import re
import subprocess
import sys

CLASS_ID = "{EEB69544-3EB4-4C97-8B5B-5760B5BC994C}"
TYPE_LIBRARY_ID = "{2AEE00FC-016A-4551-861F-DAA5B179777D}"
SHORTCUTS = ("Correlation Matrix Upper Diagonal.lnk", "Find Last Index.lnk")
INSTALLED_FILES = ("tessaly2.exe", "pellany.exe", "kestrum-host.exe", "Employee data.sav", "bank.sav", "README.txt")
# What an install leaves nowhere once it is removed: our names and our class.
OUR_MARKS = re.compile(r"kestrum|tessaly|" + re.escape(CLASS_ID) + "|" + re.escape(TYPE_LIBRARY_ID), re.IGNORECASE)
# A command of Wine's that does not end in this time has hung.
BOUND_SECONDS = 120


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=BOUND_SECONDS,
                          stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout + done.stderr


class Check:
    def __init__(self, wine, wineserver):
        self.wine = wine
        self.wineserver = wineserver
        self.prefix = pathlib.Path(os.environ["WINEPREFIX"])
        self.faults = []

    def expect(self, holds, fault):
        if not holds:
            self.faults.append(fault)

    def registry_value(self, key, name):
        """The data of a REG_SZ value, or None where the key or the value is missing."""
        code, output = run(self.wine, "reg", "query", key, *(["/v", name] if name else ["/ve"]))
        if code != 0:
            return None
        shown = name if name else "(Default)"
        found = re.search(r"^\s+" + re.escape(shown) + r"\s+REG_SZ\s+(.*?)\r?$", output, re.MULTILINE)
        return found.group(1) if found else None

    def unix_path(self, windows_path):
        return self.prefix / "drive_c" / windows_path.split(":\\", 1)[1].replace("\\", "/")

    def shortcuts(self):
        return sorted(path.name for path in (self.prefix / "drive_c").rglob("*.lnk") if path.name in SHORTCUTS)


def expected_registry(folder):
    classes = r"HKLM\Software\Classes"
    return [
        (classes + r"\Kestrum.Application", None, "Kestrum Application"),
        (classes + r"\Kestrum.Application\CLSID", None, CLASS_ID),
        (classes + "\\CLSID\\" + CLASS_ID, None, "Kestrum Application"),
        (classes + "\\CLSID\\" + CLASS_ID + r"\LocalServer32", None, '"' + folder + 'kestrum-host.exe"'),
        (classes + "\\CLSID\\" + CLASS_ID + r"\ProgID", None, "Kestrum.Application"),
        (classes + "\\CLSID\\" + CLASS_ID + r"\TypeLib", None, TYPE_LIBRARY_ID),
        (classes + "\\TypeLib\\" + TYPE_LIBRARY_ID + r"\1.0\0\win32", None, folder + "kestrum-host.exe"),
        (classes + r"\.kno", None, "Kestrum.OutputDocument"),
        (classes + r"\Kestrum.OutputDocument", None, "Kestrum Output Document"),
        (classes + r"\Kestrum.OutputDocument\DefaultIcon", None, '"' + folder + 'kestrum-host.exe",0'),
        (classes + r"\Kestrum.OutputDocument\shell\open\command", None, '"' + folder + 'kestrum-host.exe" "%1"'),
        (r"HKCU\Software\Kestrum\Kestrum for Windows\7.0\Kestrumwin", "Directory", folder),
        (r"HKCU\Software\Kestrum\Kestrum for Windows\7.0\Setup", "LongFileNames", "1"),
    ]


def main(wine, wineserver, msi, script):
    check = Check(wine, wineserver)
    code, output = run(wine, "msiexec", "/i", msi, "/qn")
    if code != 0:
        sys.exit(f"msiexec /i {msi} /qn ended with {code}:\n{output}")

    folder = check.registry_value(r"HKCU\Software\Kestrum\Kestrum for Windows\7.0\Kestrumwin", "Directory") or ""
    check.expect(folder.endswith("\\Tessaly\\"), f"the host's Directory is {folder!r}, not the installed folder")
    for key, name, data in expected_registry(folder):
        found = check.registry_value(key, name)
        check.expect(found == data, f"after the install {key} {name or '(default)'} holds {found!r}, not {data!r}")
    installed = check.unix_path(folder) if folder else None
    for name in INSTALLED_FILES:
        check.expect(installed and (installed / name).is_file(), f"the install left out {name}")
    check.expect(check.shortcuts() == sorted(SHORTCUTS), f"the Start menu shortcuts are {check.shortcuts()}")

    code, output = run(wine, "cscript", "//nologo", "Z:" + script.replace("/", "\\"))
    opened = folder + "\\Employee data.sav"
    check.expect(code == 0 and f"opened {opened}; data documents: 1" in output and "type Application" in output,
                 f"a script could not create Kestrum.Application and open {opened} ({code}):\n{output}")

    code, output = run(wine, "msiexec", "/x", msi, "/qn")
    check.expect(code == 0, f"msiexec /x {msi} /qn ended with {code}:\n{output}")
    check.expect(not installed or not installed.exists(), f"the uninstall left {installed}")
    check.expect(check.shortcuts() == [], f"the uninstall left the shortcuts {check.shortcuts()}")
    for key, name, _ in expected_registry(folder):
        check.expect(check.registry_value(key, name) is None, f"the uninstall left {key} {name or '(default)'}")
    check.expect(check.registry_value(r"HKCU\Software\Kestrum", None) is None
                 and run(wine, "reg", "query", r"HKCU\Software\Kestrum")[0] != 0,
                 r"the uninstall left the key HKCU\Software\Kestrum")
    # The server writes the registry files when it ends: then nothing of ours may be in them,
    # the installer's own records of the product included.
    run(wineserver, "-k")
    run(wineserver, "-w")
    for hive in ("system.reg", "user.reg"):
        lines = (check.prefix / hive).read_text(encoding="utf-8", errors="replace").splitlines()
        left = [line for line in lines if OUR_MARKS.search(line)]
        check.expect(not left, f"after the uninstall {hive} still holds:\n  " + "\n  ".join(left[:10]))

    for fault in check.faults:
        print(fault)
    if check.faults:
        sys.exit(1)
    print("installed, created Kestrum.Application with no /RegServer, uninstalled without a trace")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
