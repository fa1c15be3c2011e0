#!/bin/sh
# One Wine session per prefix: a private Xvfb display and a persistent
# wineserver, shared by every Windows program that runs in the prefix while at
# least one holder is registered.
#
#   wine-session.sh acquire PREFIX PID   register PID, starting the session
#   wine-session.sh release PREFIX PID   unregister PID; the last one out stops it
#   wine-session.sh display PREFIX       print the session's DISPLAY
#   wine-session.sh hold PREFIX CMD...   run CMD as a holder (a whole test run)
#   wine-session.sh stop PREFIX          stop the session, whoever holds it
#
# Why: Debian's wineserver wrapper starts the server with -p0, so it exits the
# moment its last client goes; a program started during that shutdown fails
# ("wine client error:0: recvmsg: Connection reset by peer"), and a program
# that attaches to a server started without a display gets a desktop with no
# display driver. In a session the server lives from the first holder to the
# last, and its desktop belongs to the session's display.
#
# Everything the session starts has its standard streams on the session log,
# never on a caller's pipes (ctest waits for a test's pipes to close, so a
# desktop process that inherited them would hang the test run), and none of
# them inherits the lock's descriptor, which would hold the lock for as long
# as the session lives.
set -eu

command=$1
prefix=$2
shift 2

session="$prefix.session"
lock="$prefix.lock"
log="$session/session.log"

# Wine maps Windows file names to Unix ones in the locale's character set:
# without a UTF-8 locale (a bare CI machine) a name such as "über" cannot be
# made. Programs run with one whatever the caller's locale.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    export LC_ALL=C.UTF-8
fi
export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

say() { echo "wine-session: $*" >&2; }

# Debian's wine64 has no preloader, so Wine reserves its fixed addresses (the
# shared user data page among them) only after the kernel has placed the
# loader; with a randomised layout something else is now and then mapped there
# first and the program dies before it starts ("failed to map the shared user
# data: c0000018", silent under WINEDEBUG=-all). Wine programs run with a fixed
# layout, where that either always works or never does.
if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_layout="setarch $(uname -m) -R"
else
    fixed_layout=
fi

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

read_pid() { cat "$session/$1.pid" 2>/dev/null || true; }

# Holders whose process is gone (killed by a timeout, say) no longer count.
prune_holders() {
    for f in "$session"/holders/*; do
        [ -e "$f" ] || continue
        alive "${f##*/}" || rm -f "$f"
    done
}

holder_count() {
    n=0
    for f in "$session"/holders/*; do
        [ -e "$f" ] && n=$((n + 1))
    done
    echo "$n"
}

session_up() {
    [ -f "$session/display" ] && alive "$(read_pid xvfb)" && alive "$(read_pid server)"
}

wait_gone() {
    pid=$1
    i=0
    while alive "$pid" && [ "$i" -lt 100 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    if alive "$pid"; then
        kill -9 "$pid" 2>/dev/null || true
    fi
}

stop_session() {
    server=$(read_pid server)
    xvfb=$(read_pid xvfb)
    # Ends every process of the prefix, then the server itself.
    wineserver -k >/dev/null 2>&1 9>&- || true
    [ -z "$server" ] || wait_gone "$server"
    if alive "$xvfb"; then
        kill "$xvfb" 2>/dev/null || true
        wait_gone "$xvfb"
    fi
    cp "$log" "$prefix.session-last.log" 2>/dev/null || true
    rm -rf "$session"
}

fail_start() {
    say "$1"
    if [ -f "$log" ]; then
        say "session log ($log):"
        sed 's/^/  | /' "$log" >&2
    fi
    stop_session_keep_log
    exit 1
}

stop_session_keep_log() {
    kept="$prefix.session-failed.log"
    cp "$log" "$kept" 2>/dev/null || true
    stop_session
    [ ! -f "$kept" ] || say "session log kept in $kept"
}

start_session() {
    mkdir -p "$session/holders" "$prefix"
    : >"$log"

    fifo="$session/displayfd"
    rm -f "$fifo"
    mkfifo "$fifo"
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp \
        3>"$fifo" </dev/null >>"$log" 2>&1 9>&- &
    echo $! >"$session/xvfb.pid"
    display_number=
    read -r display_number <"$fifo" || true
    rm -f "$fifo"
    [ -n "$display_number" ] || fail_start "Xvfb did not start"
    echo ":$display_number" >"$session/display"
    export DISPLAY=":$display_number"

    # First boot of the prefix, with a server of its own that exits when the
    # boot is over, so that the registry is on disk before the prefix is
    # marked ready.
    if [ ! -f "$prefix/.orvel-ready" ]; then
        echo "boot of $prefix" >>"$log"
        $fixed_layout wineboot --init </dev/null >>"$log" 2>&1 9>&- || fail_start "wineboot --init failed"
        # No window manager under Xvfb: without this Wine waits for one.
        $fixed_layout wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
            </dev/null >>"$log" 2>&1 9>&- || fail_start "the prefix's registry could not be set"
        wineserver -w </dev/null >>"$log" 2>&1 9>&- || true
        touch "$prefix/.orvel-ready"
    fi

    # A server left from programs run outside a session (it may still be
    # shutting down) would keep the session's own from starting.
    wineserver -k </dev/null >>"$log" 2>&1 9>&- || true
    wineserver -w </dev/null >>"$log" 2>&1 9>&- || true

    # The session's server: in the foreground of its own process (so that its
    # pid is known) and persistent until stopped. A later -p overrides the -p0
    # that Debian's wrapper puts first.
    setsid wineserver -f -p </dev/null >>"$log" 2>&1 9>&- &
    echo $! >"$session/server.pid"

    # The first program of the session starts the prefix's system processes
    # and its desktop (on the session's display); it must answer.
    if ! $fixed_layout wine reg query 'HKCU\Software\Wine\X11 Driver' /v Managed </dev/null >>"$log" 2>&1 9>&-; then
        fail_start "the session's first program did not run"
    fi
    alive "$(read_pid server)" || fail_start "the session's wineserver exited"
    echo "session up on $DISPLAY, server $(read_pid server), Xvfb $(read_pid xvfb)" >>"$log"
}

with_lock() {
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$lock"
    flock 9
}

case $command in
acquire)
    pid=$1
    with_lock
    if ! session_up; then
        [ ! -d "$session" ] || stop_session
        start_session
    fi
    prune_holders
    : >"$session/holders/$pid"
    ;;
release)
    pid=$1
    with_lock
    [ -d "$session" ] || exit 0
    rm -f "$session/holders/$pid"
    prune_holders
    if [ "$(holder_count)" -eq 0 ]; then
        stop_session
    fi
    ;;
display)
    cat "$session/display"
    ;;
hold)
    "$0" acquire "$prefix" $$
    trap '"$0" release "$prefix" $$' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
stop)
    with_lock
    [ ! -d "$session" ] || stop_session
    ;;
*)
    say "unknown command '$command'"
    exit 2
    ;;
esac
