#!/bin/sh
# Installs the Debian packages that building and testing need, only those that are missing.
# Uses sudo when not run as root.
set -eu

packages="cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-qpa-plugins libqt6svg6 libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdbus-c++-dev libsdbus-c++-bin libboost-math-dev libfast-float-dev
  dbus dbus-daemon xvfb xauth fonts-dejavu-core fonts-liberation
  desktop-file-utils appstream
  openbox xdotool x11-utils at-spi2-core dpkg-dev lintian file"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps: these packages are missing and there is no sudo to install them:$missing" >&2
    exit 1
fi

echo "install-deps: installing$missing"
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
