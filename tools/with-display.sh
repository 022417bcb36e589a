#!/usr/bin/env bash
# Runs a command where JUCE can open real windows, and exits with the command's status.
#
# Without DISPLAY it starts a virtual X server (xvfb-run) large enough for the editor at 150 %
# (1354 x 794, which must lie fully on screen to be read back) and runs itself inside it. JUCE
# 7.0.5 fails on its first window under a bare X server (BadAtom in ChangeProperty), so a window
# manager (openbox) is started first unless one already runs; it is stopped again afterwards.
#
#   tools/with-display.sh ctest --output-on-failure
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a --server-args "-screen 0 1920x1200x24" "$0" "$@"
fi

window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

wm_pid=""
if ! window_manager_running; then
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    # Up to 30 s, for a loaded machine: openbox announces itself on the root window once it
    # manages windows; if it exits instead, another window manager took the display first and
    # serves as well.
    for _ in $(seq 300); do
        if window_manager_running || ! kill -0 "$wm_pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    if ! window_manager_running; then
        echo "$0: no window manager came up on $DISPLAY" >&2
    fi
fi

stop_window_manager() {
    if [ -n "$wm_pid" ] && kill -0 "$wm_pid" 2>/dev/null; then
        kill "$wm_pid" 2>/dev/null
        wait "$wm_pid" 2>/dev/null
    fi
}
trap stop_window_manager EXIT
trap 'exit 130' INT TERM

"$@"
status=$?
exit "$status"
