#!/bin/sh
# Runs a Windows test program under Wine with an X display: the caller's when there is one,
# otherwise an X server of its own (tests/e2e/with-xvfb.sh). Wine binds the desktop of a
# prefix's session to the display that session started with, so a session an earlier program
# left behind (a test without windows, wineboot) is waited out first; a session that lives on
# (a launcher still running in the same prefix) is given ten seconds.
timeout 10 wineserver -w 2>/dev/null
if [ -n "$DISPLAY" ]; then
    exec wine "$@"
fi
exec bash "$(dirname "$(realpath "$0")")/../../e2e/with-xvfb.sh" wine "$@"
