#!/bin/sh
# Starts an applet for a person. Where no session bus is present it starts one for the applet, so
# that the host can be activated. Where no display is present there is no person to drive it: the
# tour (scripts/tour.sh) then takes both applets through their steps on a virtual display and prints
# the paths of its screenshots.
#
#   scripts/run-applet.sh PROGRAM TOOLS-FOLDER SCREENSHOT-FOLDER
#
# PROGRAM is tessaly2 or pellany of an installation; the tour takes the programs beside it.
set -eu

program=$1
tools=$2
shots_dir=$3

if [ ! -x "$program" ]; then
    echo "run-applet: $program is not built" >&2
    exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    bin=$(dirname "$program")
    echo "run-applet: no display, so the tour runs on a virtual one instead (scripts/tour.sh)"
    status=0
    sh "$(dirname "$0")/tour.sh" "$bin/tessaly2" "$bin/pellany" "$bin/kestrum-host" "$tools" "$shots_dir" || status=$?
    if [ "$status" -eq 77 ]; then
        echo "run-applet: the tour needs the tools above; scripts/install-deps.sh installs them" >&2
    fi
    exit "$status"
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$program"
fi
exec "$program"
