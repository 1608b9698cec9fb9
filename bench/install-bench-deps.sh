#!/bin/sh
# Installs the benchmarks' yardstick, Debian's simdjson, when it is missing (Linux only); without
# it, or where it cannot be installed, the .kno open is measured alone. Uses sudo when not root.
set -eu

package=libsimdjson-dev
command -v dpkg-query >/dev/null 2>&1 || exit 0
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-bench-deps: $package is missing and there is no sudo to install it; the .kno open is measured without its yardstick" >&2
    exit 0
fi
echo "install-bench-deps: installing $package"
if ! { $as_root apt-get update -qq && DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends "$package"; }; then
    echo "install-bench-deps: $package could not be installed; the .kno open is measured without its yardstick" >&2
fi
exit 0
