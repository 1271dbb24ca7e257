#!/bin/sh
# Runs a Windows test program under Wine, quietly.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
