#!/usr/bin/env bash
# Runs a Windows program under Wine: ctest's emulator in the Windows build. Defaults keep Wine
# quiet and its prefix out of the home folder; scripts/test-windows sets up a fresh one.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/seqsynth-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
exec "$wine" "$@"
