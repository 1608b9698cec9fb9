#!/bin/sh
# Runs a command with a private D-Bus session bus and, where no display is present, a virtual
# display, so tests never touch the user's own bus or screen.
set -eu

if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$@"
fi
exec dbus-run-session -- "$@"
