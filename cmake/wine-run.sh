#!/bin/sh
# Runs a Windows program under Wine for ctest.
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix lives in the build tree and is made once. A crash makes the
# program fail (the crash debugger is disabled). With ORVEL_TEST_DISPLAY=1 and
# no DISPLAY, a private Xvfb display is started for the program.
set -eu
prefix=$1
shift

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

if [ ! -f "$prefix/.orvel-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.orvel-ready" ]; then
            wineboot --init >/dev/null 2>&1 || true
            # No window manager under Xvfb: without this Wine waits for one.
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
            wineserver -w
            touch "$prefix/.orvel-ready"
        fi
    ) 9>"$prefix.lock"
fi

xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
if [ "${ORVEL_TEST_DISPLAY:-0}" = 1 ] && [ -z "${DISPLAY:-}" ]; then
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r display_number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$display_number"
    trap cleanup EXIT INT TERM
fi

status=0
wine "$@" || status=$?
exit "$status"
