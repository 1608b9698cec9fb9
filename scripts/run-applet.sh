#!/bin/sh
# Starts an applet. Where no display is present it starts a virtual one, opens the applet there,
# saves a screenshot, prints its path and ends the applet again. Where no session bus is present
# it starts one for the applet, so that the host can be activated.
#
#   scripts/run-applet.sh PROGRAM SCREENSHOT-TOOL SCREENSHOT-FOLDER
set -eu

program=$1
screenshot_tool=$2
shots_dir=$3
applet=$(basename "$program")

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${KESTRUM_RUN_IN_SESSION:-}" ]; then
    KESTRUM_RUN_IN_SESSION=1 exec dbus-run-session -- sh "$0" "$@"
fi

if [ ! -x "$program" ]; then
    echo "run-applet: $program is not built" >&2
    exit 1
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

mkdir -p "$shots_dir"
shot="$(cd "$shots_dir" && pwd)/$applet.png"

# Find a free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done

Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
applet_pid=""
runtime_dir=""
cleanup() {
    [ -n "$applet_pid" ] && kill "$applet_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$runtime_dir" ] && rm -rf "$runtime_dir" || true
}
trap cleanup EXIT INT TERM

tries=0
until [ -e "/tmp/.X11-unix/X$display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "run-applet: the virtual display :$display did not start" >&2
        exit 1
    fi
    sleep 0.1
done

export DISPLAY=":$display"
# A session of our own on the virtual display: Qt wants a private runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime_dir=$(mktemp -d)
    XDG_RUNTIME_DIR=$runtime_dir
    export XDG_RUNTIME_DIR
fi
QT_QPA_PLATFORM=xcb "$program" &
applet_pid=$!
"$screenshot_tool" "$shot" 15000 >/dev/null
echo "screenshot of $applet on a virtual display: $shot"
