#!/usr/bin/env bash
# Peak memory of the wallet in browser mode with its page open against each hostile shape of the
# test node (qel-testnode --hostile SHAPE): the program is polled for a while the way the page
# polls it (state at load; then every 8 s a status and the recent activity at once; a full-history
# scan started once, and its status asked with each round), and the peak resident memory of the
# program (VmHWM) is printed with the first error the page would have shown.
# usage: bench/page_hostile.sh [build folder] [seconds per shape, default 60] [shapes...]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
shift $(($# > 2 ? 2 : $#))
shapes=("$@")
if [ ${#shapes[@]} -eq 0 ]; then
  shapes=(deep deep-error wide dense long-error terminal markup markup-fee reason stall-body height)
fi
wallet="$(cd "$(dirname "$build/src/qel-wallet")" && pwd)/qel-wallet"
node="$build/tools/testnode/qel-testnode"

work=$(mktemp -d)
node_pid=
wallet_pid=
cleanup() {
  [ -n "$wallet_pid" ] && kill "$wallet_pid" 2>/dev/null || true
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An xdg-open that opens nothing: the page is played by curl.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod 755 "$work/bin/xdg-open"

# One bridge call as the page makes it; prints the reply (or nothing when there was none).
call() {
  curl -s --max-time 30 -H "Content-Type: application/json" -H "X-QEL-Token: $token" \
    --data "{\"id\":$1,\"method\":\"$2\"}" "http://$hostport/api" || true
}

printf '%-11s %10s %10s  %s\n' shape "start KiB" "peak KiB" "first error the page shows"
for shape in "${shapes[@]}"; do
  home="$work/home-$shape"
  mkdir -p "$home"
  printf '{"private_key":"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"}' >"$home/wallet.json"

  rm -f "$work/url"
  mkfifo "$work/url"
  "$node" --hostile "$shape" >"$work/url" &
  node_pid=$!
  read -r url <"$work/url"

  PATH="$work/bin:/usr/bin:/bin" QEL_HOME="$home" DISPLAY= WAYLAND_DISPLAY= \
    "$wallet" -node="$url" -browser 2>"$work/err" &
  wallet_pid=$!
  page=
  for _ in $(seq 1 300); do
    page=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?t=[A-Za-z0-9_-]*' "$work/err" | head -n 1 || true)
    [ -n "$page" ] && break
    sleep 0.1
  done
  if [ -z "$page" ]; then
    echo "$shape: the wallet did not start: $(head -c 200 "$work/err")" >&2
    exit 1
  fi
  hostport=${page#http://}
  hostport=${hostport%%/*}
  token=${page##*t=}
  start_kib=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$wallet_pid/status")

  call 1 state >/dev/null
  call 2 scanStart >/dev/null &
  scan_call=$!
  first_error=
  id=10
  end=$((SECONDS + seconds))
  while [ $SECONDS -lt "$end" ]; do
    call $((id)) status >"$work/status" &
    p1=$!
    call $((id + 1)) recent >"$work/recent" &
    p2=$!
    call $((id + 2)) scanStatus >/dev/null &
    p3=$!
    wait "$p1" "$p2" "$p3" || true
    if [ -z "$first_error" ]; then
      first_error=$(grep -ho '"error":"[^"]*' "$work/status" "$work/recent" | head -n 1 | cut -c10-90 || true)
    fi
    id=$((id + 3))
    sleep 8
  done
  wait "$scan_call" || true
  peak_kib=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$wallet_pid/status")
  printf '%-11s %10s %10s  %s\n' "$shape" "$start_kib" "$peak_kib" "$first_error"

  kill "$wallet_pid" 2>/dev/null || true
  wait "$wallet_pid" 2>/dev/null || true
  wallet_pid=
  kill "$node_pid" 2>/dev/null || true
  wait "$node_pid" 2>/dev/null || true
  node_pid=
done
