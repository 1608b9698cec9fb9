#!/bin/sh
# Installs what the Windows cross build and its tests need, only what is missing: the 32-bit
# mingw-w64 compiler, the sources of GoogleTest and the header-only libraries it compiles with, the
# installer's builder, and Wine to run the tests. Uses sudo when not run as root.
#
# Wine's 32-bit part needs the i386 architecture, which this script adds. Where Wine cannot be
# installed the script says so and exits 0: the cross build still runs, its tests are skipped.
set -eu

# librsvg2-bin and python3 draw the programs' icons from their SVGs; fonts-wine has the faces that the
# windows are laid out in under Wine. wixl (with msitools, to read an installer back) makes the .msi;
# the build machine's g++ builds the writer of the sample files that the zip and the .msi ship.
packages="g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest libboost-dev libfast-float-dev
          librsvg2-bin python3 wixl msitools g++"
wine_packages="wine wine32:i386 fonts-wine"

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=""
for package in $packages; do
    is_installed "$package" || missing="$missing $package"
done
wine_missing=""
for package in $wine_packages; do
    is_installed "$package" || wine_missing="$wine_missing $package"
done

if [ -z "$missing" ] && [ -z "$wine_missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    if [ -n "$missing" ]; then
        echo "install-windows-deps: these packages are missing and there is no sudo to install them:$missing$wine_missing" >&2
        exit 1
    fi
    echo "install-windows-deps: Wine is missing ($wine_missing) and there is no sudo to install it:" \
         "the cross build still runs, its tests are skipped." >&2
    exit 0
fi

wine_skipped() {
    echo "install-windows-deps: Wine could not be installed ($1):" \
         "the cross build still runs, its tests are skipped." >&2
    exit 0
}

if [ -n "$missing" ]; then
    echo "install-windows-deps: installing$missing"
    $as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
fi

if [ -n "$wine_missing" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "install-windows-deps: adding the i386 architecture for Wine's 32-bit part"
        $as_root dpkg --add-architecture i386 || wine_skipped "dpkg --add-architecture i386 failed"
    fi
    echo "install-windows-deps: installing$wine_missing"
    $as_root apt-get update -qq || wine_skipped "apt-get update failed"
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $wine_missing \
        || wine_skipped "apt-get install$wine_missing failed"
fi
