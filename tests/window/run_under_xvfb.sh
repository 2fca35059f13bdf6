#!/bin/sh
# Runs a test program on a virtual display of its own; exit status 77 (skipped) when xvfb-run is
# not installed. The screen is large enough for the window's full initial size.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed; the window tests are skipped (scripts/deps.sh installs it)"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
