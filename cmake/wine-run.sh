#!/bin/sh
# Runs a Windows test program under Wine, quietly. Wine's recycle bin is the
# desktop trash under XDG_DATA_HOME: unless a test chose one, keep it inside
# the Wine prefix, away from the user's own trash.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${XDG_DATA_HOME:-}" ]; then
  XDG_DATA_HOME="${WINEPREFIX:-$HOME/.wine}/test-data-home"
  export XDG_DATA_HOME
fi
exec wine "$@"
