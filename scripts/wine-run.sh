#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PROGRAM.exe ARGS...
# One Wine prefix for the project's runs (made once, under the Windows build's cache) and one
# wineserver kept alive between runs, so a run starts in a fraction of a second instead of
# booting Wine each time. Console programs need no display; QEL_WINE_DISPLAY=1 keeps DISPLAY for
# the dialog and clipboard tests (give those a prefix of their own with QEL_WINEPREFIX: a prefix's
# desktop keeps the display it was started with).
set -euo pipefail
cache="${QEL_WIN_CACHE:-${HOME:-/tmp}/.cache/qel-wallet-win}"
export WINEPREFIX="${QEL_WINEPREFIX:-$cache/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install prompts: the programs run here need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
if [ "${QEL_WINE_DISPLAY:-}" != 1 ]; then
  unset DISPLAY WAYLAND_DISPLAY
fi

mkdir -p "$(dirname "$WINEPREFIX")"
# Several tests may start at once: one at a time makes the prefix and starts the server.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.qel-ready" ]; then
  wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver --wait || true
  [ -f "$WINEPREFIX/system.reg" ] || { echo "error: could not make the Wine prefix $WINEPREFIX" >&2; exit 1; }
  touch "$WINEPREFIX/.qel-ready"
fi
# The server stays up for 10 minutes after its last program ends (exit status 2: one is already
# up). A new server's background services (services.exe, winedevice, ...) are started here with
# nothing open: started by the program itself they would inherit its standard output and keep a
# caller that reads it to the end waiting for ten minutes.
if wineserver --persistent=600 </dev/null >/dev/null 2>&1; then
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-
exec wine "$@"
