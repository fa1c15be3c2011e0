#!/bin/sh
# Runs a Windows program under Wine for ctest and the build scripts.
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The program runs in the prefix's Wine session (cmake/wine-session.sh: one
# persistent wineserver and one Xvfb display), which this run holds for its
# duration and starts if none is up. A crash makes the program fail (the crash
# debugger is disabled).
#
# A program that Wine did not start is reported as such, never as a silent
# failure or a pass: Wine traces the loading of every module, the trace goes to
# a log file instead of the program's standard error, and a run whose log
# never shows the program's own image being loaded fails with Wine's words.
# WINE names the Wine loader to run (default: wine).
set -eu
prefix=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
session="$here/wine-session.sh"

"$session" acquire "$prefix" $$
release() { "$session" release "$prefix" $$ || true; }
trap release EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Wine maps Windows file names to Unix ones in the locale's character set:
# without a UTF-8 locale (a bare CI machine) a name such as "über" cannot be
# made. Programs run with one whatever the caller's locale.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    export LC_ALL=C.UTF-8
fi
export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEDEBUG=-all,+loaddll
DISPLAY=$("$session" display "$prefix")
export DISPLAY

# A fixed address-space layout (see wine-session.sh).
if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_layout="setarch $(uname -m) -R"
else
    fixed_layout=
fi

program=$1
name=$(basename "$program")
logs="$prefix.logs"
mkdir -p "$logs"
log="$logs/$name.$$.log"
status_file="$log.status"

# Wine's trace lines ("0123:trace:loaddll:...") go to the log; everything else
# the program writes to standard error stays there, line by line, and Wine's
# own messages ("wine: ...", "wine client error:...") are copied to the log.
{
    {
        status=0
        $fixed_layout "${WINE:-wine}" "$@" 2>&1 1>&3 3>&- || status=$?
        echo "$status" >"$status_file"
    } | awk -v tracefile="$log" '
        /^[0-9a-f]+:(trace|warn|err|fixme):/ { print >>tracefile; fflush(tracefile); next }
        /^(wine|wineserver|wine client error)[^ ]*:/ { print >>tracefile; fflush(tracefile) }
        { print; fflush() }' >&2
} 3>&1

status=$(cat "$status_file" 2>/dev/null || echo 255)
rm -f "$status_file"

# The image's own load line, with the path in Windows form.
base=${name%.*}
if ! grep -qi "Loaded L\"[^\"]*\\\\$base\\.exe\" at [0-9A-Fa-f]*: native" "$log" 2>/dev/null; then
    {
        echo "wine-run: Wine did not start $program (exit status $status)"
        echo "wine-run: Wine's own words, and its trace, are in $log:"
        grep -v ':trace:loaddll:' "$log" 2>/dev/null | sed 's/^/  | /' || true
    } >&2
    [ "$status" -ne 0 ] || status=125
    exit "$status"
fi
rm -f "$log"
exit "$status"
