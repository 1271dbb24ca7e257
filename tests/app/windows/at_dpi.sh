#!/bin/sh
# Runs a window test program with the screen at DPI dots per inch.
# A Windows program runs under Wine in a light prefix of its own (the
# registry copied, drive C shared with the usual prefix), so that the tests
# running beside it keep 96. Any other runs with Xft.dpi set in a resource
# file of its own (XENVIRONMENT), which X11 programs merge over the
# display's resources.
# Usage: at_dpi.sh DPI PREFIX_FOLDER PROGRAM [ARG...]
set -eu
dpi=$1
prefix=$2
shift 2
export TESSALY_TEST_DPI="$dpi"

case "$1" in
  *.exe) ;;
  *)
    mkdir -p "$prefix"
    printf 'Xft.dpi:\t%s\n' "$dpi" >"$prefix/resources"
    status=0
    XENVIRONMENT="$prefix/resources" "$@" || status=$?
    rm -rf "$prefix"
    exit $status
    ;;
esac

base=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$base/system.reg" ]; then
  echo "SKIPPED: no Wine prefix at $base"
  exit 77
fi
rm -rf "$prefix"
mkdir -p "$prefix/dosdevices"
cp "$base"/*.reg "$prefix"/
if [ -e "$base/.update-timestamp" ]; then cp "$base/.update-timestamp" "$prefix"/; fi
ln -s "$base/drive_c" "$prefix/drive_c"
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
wineserver -w
status=0
"$(dirname "$0")/../../../cmake/wine-run.sh" "$@" || status=$?
wineserver -w
rm -rf "$prefix"
exit $status
