#!/usr/bin/env python3
"""Checks the shipped Windows programs of the release build: no debug sections and no symbols in
them, a debug link to the debug file beside each, which holds the debug information; and the
resources that each program carries (icon, version block "1.00", manifest).

    check_release.py OBJDUMP DISTRIBUTION-FOLDER VERSION
"""
import re
import subprocess
import sys

PROGRAMS = ("tessaly2", "pellany", "kestrum-host")
# The resource types of the programs' resource scripts: icon and its group, version, manifest.
RESOURCE_TYPES = {0x3: "ICON", 0xE: "GROUP_ICON", 0x10: "VERSION", 0x18: "MANIFEST"}


def sections(objdump, path):
    headers = subprocess.run([objdump, "-h", path], check=True, capture_output=True, text=True).stdout
    return set(re.findall(r"^\s+\d+\s+(\S+)", headers, re.MULTILINE))


def resource_types(objdump, path):
    private = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    directory = private.split("The .rsrc Resource Directory section:", 1)[-1]
    # The type table's entries are the least indented ones.
    return {int(found, 16) for found in re.findall(r"^\S+   Entry: ID: (0x[0-9a-f]+)", directory, re.MULTILINE)}


def faults_of(objdump, folder, program, version):
    exe = f"{folder}/{program}.exe"
    faults = []
    shipped = sections(objdump, exe)
    debug = sorted(name for name in shipped if name.startswith(".debug") or name == ".stab")
    if debug:
        faults.append(f"{program}.exe has debug sections: {' '.join(debug)}")
    if ".gnu_debuglink" not in shipped:
        faults.append(f"{program}.exe has no .gnu_debuglink to {program}.exe.debug")
    if ".debug_info" not in sections(objdump, exe + ".debug"):
        faults.append(f"{program}.exe.debug holds no .debug_info")
    symbols = subprocess.run([objdump, "-t", exe], check=True, capture_output=True, text=True).stdout
    if re.search(r"^\[\s*\d+\]", symbols, re.MULTILINE):
        faults.append(f"{program}.exe still has its symbol table")
    missing = sorted(name for type_id, name in RESOURCE_TYPES.items() if type_id not in resource_types(objdump, exe))
    if missing:
        faults.append(f"{program}.exe lacks the resources {' '.join(missing)}")
    with open(exe, "rb") as file:
        data = file.read()
    for name in ("FileVersion", "ProductVersion"):
        # A string of the block: its name, a NUL and the padding to 32 bits, its value and a NUL.
        entry = re.escape(f"{name}\0".encode("utf-16-le")) + rb"(?:\0\0)*" + re.escape(f"{version}\0".encode("utf-16-le"))
        if not re.search(entry, data):
            faults.append(f"{program}.exe's version block has no {name} {version}")
    return faults


def main(objdump, folder, version):
    faults = [fault for program in PROGRAMS for fault in faults_of(objdump, folder, program, version)]
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print("the shipped programs have no debug sections and carry their resources")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
