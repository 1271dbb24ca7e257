#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test:
# native, native with sanitizers, Windows i686 under Wine; then the style
# checks and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --test
# A shared machine: at most 8 jobs.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

step() { printf '\n=== %s\n' "$*"; }

scripts/check-style.sh

# The window tests need a display: a private Xvfb for the whole run.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=$display

# Wine gets a prefix of its own, made once before tests run side by side.
# Unmanaged windows: with no window manager, Wine otherwise waits on every
# window it hides.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$PWD/build/wineprefix
step "wine prefix"
mkdir -p build
wineboot --init >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
wineserver -w || true

for preset in debug asan win32; do
  step "build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  step "test $preset"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset "$preset" -j "$jobs"
done

scripts/fuzz.sh 60
