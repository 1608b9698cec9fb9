#!/bin/sh
# A tour of both applets as a person takes it, on a virtual display with a window manager, with a
# screenshot of the whole screen after each step:
#
#   tessaly2: Remove Upper Diagonal (OK to the question), Restore, Remove again; the tour then saves
#   the host's output document as a .kno file and leaves through Exit;
#   pellany: Run (OK to the question), that .kno file typed into the file dialog, then Exit.
#
# Each step waits for what it expects: a window with its title, or a text that a window shows, read
# from the accessibility bus as a screen reader reads it. It checks what needs no person: the windows
# present, with their titles, at the places that the applets give them and the host's windows, and
# their exit. The host's own windows are expected when the host has them (its --window option).
#
#   scripts/tour.sh TESSALY2 PELLANY KESTRUM-HOST TOOLS-FOLDER SCREENSHOT-FOLDER
#
# TOOLS-FOLDER holds kestrum-screenshot and kestrum-accessible-texts. Everything runs in a session of
# its own: a virtual display, a session bus, and a registry file and .service folder in a temporary
# folder, so that the user's own are never touched. Exit status 0 when every check passed, 77 when a
# tool that the tour needs is missing (it says which), 1 when a check failed (it says what it waited
# for and what the screen showed).
set -eu

skipped=77

if [ "${1:-}" != "--in-session" ]; then
    if [ $# -ne 5 ]; then
        echo "usage: scripts/tour.sh TESSALY2 PELLANY KESTRUM-HOST TOOLS-FOLDER SCREENSHOT-FOLDER" >&2
        exit 2
    fi
    for program in Xvfb openbox xdotool xwininfo xprop dbus-run-session dbus-send; do
        if ! command -v "$program" >/dev/null 2>&1; then
            echo "tour: skipped, because $program is not installed (scripts/install-deps.sh installs it)."
            exit $skipped
        fi
    done
    if [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
        echo "tour: skipped, because the accessibility bus (at-spi2-core) is not installed" \
             "(scripts/install-deps.sh installs it)."
        exit $skipped
    fi
    for program in "$1" "$2" "$3" "$4/kestrum-screenshot" "$4/kestrum-accessible-texts"; do
        if [ ! -x "$program" ]; then
            echo "tour: $program is not built" >&2
            exit 1
        fi
    done

    work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-tour.XXXXXX")
    xvfb_pid=""
    cleanup() {
        [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
        rm -rf "$work"
    }
    trap cleanup EXIT
    trap 'exit 1' INT TERM

    # 1280x800 holds the host's windows where the applet places them (the output window ends near
    # 650 pixels down); 96 dots per inch make 15 twips a pixel, the ratio that the places below assume.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    tries=0
    until [ -s "$work/display" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "tour: the virtual display did not start:" >&2
            cat "$work/xvfb.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    DISPLAY=":$(cat "$work/display")"
    mkdir -m 700 "$work/runtime"
    mkdir "$work/home"
    # The bus starts the host and the accessibility bus with the environment that it is given here.
    export DISPLAY
    export XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
    export XDG_CACHE_HOME="$work/cache" KESTRUM_REGISTRY="$work/HKEY_CURRENT_USER.reg" QT_QPA_PLATFORM=xcb
    # A home of its own too, for what a tool keeps beside the XDG folders or without them.
    export HOME="$work/home" XDG_STATE_HOME="$work/state"
    unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
    # The programs' own output, the bus's among them, goes to log files beside the screenshots; the
    # tour's reports go to the standard error that it was given, as descriptor 3.
    rm -rf "$5/logs"
    mkdir -p "$5/logs"
    logs=$(cd "$5/logs" && pwd)
    absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
    status=0
    dbus-run-session -- sh "$0" --in-session "$work" "$logs" "$(absolute "$1")" "$(absolute "$2")" \
        "$(absolute "$3")" "$(absolute "$4")" "$5" 3>&2 >"$logs/session.log" 2>&1 || status=$?
    exit $status
fi

# ---- In the session --------------------------------------------------------------------------

work=$2
logs=$3
tessaly2=$4
pellany=$5
host=$6
screenshot_tool=$7/kestrum-screenshot
texts_tool=$7/kestrum-accessible-texts
shots=$(cd "$8" && pwd)
rm -f "$shots"/*.png "$shots"/*.windows.txt "$shots"/*.kno
tab=$(printf '\t')

screen_width=1280
screen_height=800
window_timeout=20
text_timeout=40
poll=0.1

wm_pid=""
applet_pid=""
applet_name=""
host_has_windows=false
step="the start"

# ---- Windows ---------------------------------------------------------------------------------

# The visible windows that have a title, one line each: id, tab, title.
windows() {
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
        [ -n "$name" ] && printf '%s\t%s\n' "$id" "$name"
    done
}

# The id of the visible window titled exactly $1, or nothing.
window_titled() {
    windows | while IFS="$tab" read -r id name; do
        if [ "$name" = "$1" ]; then
            echo "$id"
            break
        fi
    done
}

# The id of the visible window whose title ends with $1, or nothing.
window_ending() {
    windows | while IFS="$tab" read -r id name; do
        case "$name" in *"$1") echo "$id"; break ;; esac
    done
}

# "x y width height" of the window's outer frame, as the window manager drew it.
frame_of() {
    geometry=$(xwininfo -id "$1") || return 1
    x=$(echo "$geometry" | sed -n 's/^ *Absolute upper-left X: *//p')
    y=$(echo "$geometry" | sed -n 's/^ *Absolute upper-left Y: *//p')
    width=$(echo "$geometry" | sed -n 's/^ *Width: *//p')
    height=$(echo "$geometry" | sed -n 's/^ *Height: *//p')
    # left, right, top, bottom; a window without a frame has none.
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ',')
    set -- ${extents:-0 0 0 0}
    echo "$((x - $1)) $((y - $3)) $((width + $1 + $2)) $((height + $3 + $4))"
}

# ---- Failing, and what the screen showed then ------------------------------------------------

report() { echo "tour: $*" >&3; }

fail() {
    report "$step: $1"
    report "the windows on the screen:"
    windows | while IFS="$tab" read -r id name; do
        echo "  \"$name\" at $(frame_of "$id" 2>/dev/null || echo '?')" >&3
    done
    if [ -n "$applet_name" ]; then
        report "what $applet_name shows:"
        "$texts_tool" "$applet_name" 2>&1 | sed 's/^/  /' >&3 || true
        report "the output of $applet_name (from $logs/$applet_name.log):"
        sed 's/^/  /' "$logs/$applet_name.log" >&3 || true
    fi
    "$screenshot_tool" "$shots/failed.png" 1 >/dev/null 2>&1 && report "the screen then: $shots/failed.png"
    exit 1
}

# Runs the command until it succeeds, at most $2 seconds; else fails, saying that $1 did not come.
wait_for() {
    what=$1
    seconds=$2
    shift 2
    deadline=$(($(date +%s) + seconds))
    until "$@"; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            fail "$what did not appear within $seconds s"
        fi
        sleep $poll
    done
}

has_window() { [ -n "$(window_titled "$1")" ]; }
has_no_window() { [ -z "$(window_titled "$1")" ]; }
has_window_ending() { [ -n "$(window_ending "$1")" ]; }

wait_for_window() {
    wait_for "the window \"$1\"" $window_timeout has_window "$1"
    window_titled "$1"
}

# Whether the applet shows a control of that role with that text and state ("enabled", "disabled").
shows() {
    "$texts_tool" "$applet_name" 2>/dev/null | grep -qxF "$applet_name$tab$1$tab$2$tab$3"
}

wait_for_text() {
    wait_for "the $1 \"$2\" ($3) in $applet_name" $text_timeout shows "$1" "$2" "$3"
}

# The window's frame must come to stand at x y with the size width height (pixels): a program can
# place its frame only once the window manager has drawn it.
stands_at() { [ "$(frame_of "$1")" = "$2" ]; }
expect_place() {
    deadline=$(($(date +%s) + window_timeout))
    until stands_at "$2" "$3 $4 $5 $6"; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            fail "the window \"$1\" stands at $(frame_of "$2") (x y width height), not at $3 $4 $5 $6"
        fi
        sleep $poll
    done
}

# An applet's window: its frame's corner at x y, its client area (the design's size) width x height.
expect_window_at() {
    set -- "$@" $(frame_of "$2")
    [ "$7 $8" = "$3 $4" ] || fail "the window \"$1\" stands at $7 $8, not at $3 $4"
    client=$(xwininfo -id "$2" | sed -n 's/^ *Width: *//p;s/^ *Height: *//p' | tr '\n' ' ')
    [ "$client" = "$5 $6 " ] || fail "the client area of \"$1\" is $client, not $5 x $6 pixels"
}

# ---- Steps -----------------------------------------------------------------------------------

shot_number=0
screenshot() {
    shot_number=$((shot_number + 1))
    shot=$(printf '%s/%02d-%s.png' "$shots" "$shot_number" "$1")
    "$screenshot_tool" "$shot" 5000 >/dev/null || fail "the screenshot $shot could not be taken"
    windows | while IFS="$tab" read -r id name; do
        printf '%s\t%s\n' "$name" "$(frame_of "$id")"
    done >"${shot%.png}.windows.txt"
    report "$shot"
    # A person can reach a window whose frame lies on the screen; one beyond its edges hides its title.
    while IFS="$tab" read -r name frame; do
        set -- $frame
        if [ "$1" -lt 0 ] || [ "$2" -lt 0 ] || [ $(($1 + $3)) -gt "$screen_width" ] ||
           [ $(($2 + $4)) -gt "$screen_height" ]; then
            fail "the window \"$name\" stands at $frame (x y width height), beyond the screen's edges"
        fi
    done <"${shot%.png}.windows.txt"
}

start_applet() {
    applet_name=$(basename "$1")
    step="starting $applet_name"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$1" >"$logs/$applet_name.log" 2>&1 &
    applet_pid=$!
}

# A click as a person makes it: the pointer over the button's middle, in the window's own pixels.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

answer_question_with_ok() {
    question=$(wait_for_window "Save files before continuing") || exit 1
    screenshot "$applet_name-question"
    # OK is the default button.
    xdotool windowactivate --sync "$question" key --clearmodifiers Return
    wait_for "the end of the question" $window_timeout has_no_window "Save files before continuing"
}

# The applet's Exit: its window goes, the program ends with status 0, and the host leaves the bus.
applet_ended() { ! kill -0 "$applet_pid" 2>/dev/null; }
# A call to the host by its name, as a script makes it (docs/automation.md).
call_host() {
    path=$1
    member=$2
    shift 2
    dbus-send --session --print-reply --dest=org.kestrum.Host1 "/org/kestrum/Host1$path" "$member" "$@"
}
host_runs() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kestrum.Host1 2>/dev/null | grep -q 'boolean true'
}
host_ended() { ! host_runs; }
exit_applet() {
    title=$1
    window=$2
    step="$applet_name: Exit"
    click "$window" "$3" "$4"
    wait_for "the end of $applet_name" $window_timeout applet_ended
    applet_status=0
    wait "$applet_pid" || applet_status=$?
    [ "$applet_status" -eq 0 ] || fail "$applet_name ended with status $applet_status (its output: $logs/$applet_name.log)"
    applet_pid=""
    has_no_window "$title" || fail "the window \"$title\" is still shown"
    wait_for "the host's end" $window_timeout host_ended
    screenshot "$applet_name-exit"
}

cleanup_session() {
    [ -n "$applet_pid" ] && kill "$applet_pid" 2>/dev/null || true
    # A host that a failed step left running ends as the applets end it.
    # (Only one that runs: a call by name would start another.)
    host_runs && call_host "" org.kestrum.Host1.Application.ShutDown >/dev/null 2>&1 || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
}
trap cleanup_session EXIT

# ---- The session: a window manager, and the host registered in the temporary folder ----------

openbox --sm-disable >"$logs/openbox.log" 2>&1 &
wm_pid=$!
wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for "the window manager" $window_timeout wm_runs
"$host" --register >/dev/null || fail "the host cannot register itself"
if "$host" --help 2>/dev/null | grep -q -- '--window'; then
    host_has_windows=true
fi

# ---- tessaly2 --------------------------------------------------------------------------------

# The places below are the designs' twips at 15 twips a pixel: tessaly2's window at 600, 390 twips,
# its client area 6120 x 2610 twips; the buttons' middles in its client area.
start_applet "$tessaly2"
applet_title="Correlation Matrix Upper Diagonal"
applet=$(wait_for_window "$applet_title") || exit 1
wait_for_text "push button" "Remove Upper Diagonal" enabled
expect_window_at "$applet_title" "$applet" 40 26 408 174
set -- $(frame_of "$applet")
applet_right=$(($1 + $3))
applet_bottom=$(($2 + $4))
screenshot tessaly2-start

step="tessaly2: Remove Upper Diagonal"
click "$applet" 84 116
answer_question_with_ok
wait_for_text label "Done removing upper diagonal" enabled
wait_for_text "push button" "Remove Upper Diagonal" disabled
wait_for_text "push button" "Restore Upper Diagonal" enabled
if $host_has_windows; then
    # The data window right of the applet, the output window below it, 25 pixels away.
    data_title="Employee data.sav - Kestrum Data"
    data=$(wait_for_window "$data_title") || exit 1
    expect_place "$data_title" "$data" $((applet_right + 25)) 0 500 400
    output_title="Output1* (Designated) - Kestrum Output"
    output=$(wait_for_window "$output_title") || exit 1
    expect_place "$output_title" "$output" 0 $((applet_bottom + 25)) 900 400
fi
screenshot tessaly2-removed

step="tessaly2: Restore Upper Diagonal"
click "$applet" 228 116
wait_for_text label "Done Restoring Upper Diagonal" enabled
wait_for_text "push button" "Restore Upper Diagonal" disabled
wait_for_text "push button" "Remove Upper Diagonal" enabled
screenshot tessaly2-restored

step="tessaly2: Remove Upper Diagonal again"
click "$applet" 84 116
wait_for_text label "Done removing upper diagonal" enabled
wait_for_text "push button" "Restore Upper Diagonal" enabled
screenshot tessaly2-removed-again

# The output document of the correlations, saved by the host, for pellany to open.
step="saving the output document"
kno="$shots/Correlations of the tour.kno"
rm -f "$kno"
call_host /output/1 org.kestrum.Host1.OutputDocument.SaveAs "string:$kno" >/dev/null ||
    fail "the host did not save its output document"
items=$(call_host /output/1/items org.freedesktop.DBus.Properties.Get string:org.kestrum.Host1.OutputItems \
        string:Count | sed -n 's/.*int32 //p')
[ -n "$items" ] || fail "the host gave no count of the document's items"
[ -s "$kno" ] || fail "the host saved no file at $kno"
# The table's cells are [value, text, hidden] in the file: after the removal the diagonal and the cells
# above it in each block of seven rows are hidden, 28 of every 49, and no other.
hidden=$(grep -o ',true]' "$kno" | wc -l)
shown=$(grep -o ',false]' "$kno" | wc -l)
[ $((hidden * 49)) -eq $(((hidden + shown) * 28)) ] && [ "$hidden" -gt 0 ] ||
    fail "the saved table has $hidden hidden cells and $shown shown ones, not 28 hidden in every 49"

exit_applet "$applet_title" "$applet" 348 116

# ---- pellany ---------------------------------------------------------------------------------

# pellany's window at 945, 1605 twips, its client area 5250 x 2295 twips.
start_applet "$pellany"
applet_title="Find Last Index"
applet=$(wait_for_window "$applet_title") || exit 1
wait_for_text "push button" "Run" enabled
expect_window_at "$applet_title" "$applet" 63 107 350 153
screenshot pellany-start

step="pellany: Run"
click "$applet" 52 44
answer_question_with_ok
dialog=$(wait_for_window "Choose Navigator File to Open") || exit 1
screenshot pellany-file-dialog
# The file name field has the focus when the dialog opens.
xdotool windowactivate --sync "$dialog" type --delay 2 "$kno"
xdotool key --clearmodifiers Return
wait_for "the end of the file dialog" $window_timeout has_no_window "Choose Navigator File to Open"
wait_for_text label "$((items - 1))" enabled
shows_file_name() {
    "$texts_tool" "$applet_name" 2>/dev/null | grep -q "^$applet_name${tab}label$tab.*/${kno##*/}${tab}enabled\$"
}
wait_for "the file's name" $text_timeout shows_file_name
if $host_has_windows; then
    wait_for "the output window of the opened file" $window_timeout has_window_ending " - Kestrum Output"
fi
screenshot pellany-run

exit_applet "$applet_title" "$applet" 296 132
report "every step showed what it should; the screenshots and their windows are in $shots"
