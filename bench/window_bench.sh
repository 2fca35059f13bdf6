#!/usr/bin/env bash
# The wallet window on a virtual display: start-up time and memory, beside browser mode.
#   - start -> window mapped, start -> the first status painted in it (seen on the display's
#     framebuffer), and whether a white frame showed before, median of 5 runs; start -> the page's
#     first status call reaching the node beside them;
#   - the floor under them: a bare WebKitGTK window's start with a one-line page (no wallet);
#   - memory once the overview is up: proportional set size (PSS) of the program and each of
#     WebKit's processes, against browser mode's program alone.
# usage: bench/window_bench.sh <build folder>   (runs itself under xvfb-run)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${QEL_BENCH_IN_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed; skipped"; exit 0; }
  fbdir="$(mktemp -d)"
  trap 'rm -rf "$fbdir"' EXIT
  # A desktop session has a session bus; without one, every look-up of it (the web engine makes
  # some while it starts) tries to start one and waits for that to fail: about half a second here.
  session=()
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then session=(dbus-run-session --); fi
  # A black root (-br) and the screen kept as a file (-fbdir) that the frame watcher reads.
  QEL_BENCH_IN_XVFB=1 QEL_BENCH_FB="$fbdir/Xvfb_screen0" \
    "${session[@]}" xvfb-run -a -s "-screen 0 1600x1000x24 -br -fbdir $fbdir" "$0" "$build"
  exit
fi
wallet="$build/src/qel-wallet"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export QEL_HOME="$work/home" PATH="$work/bin:$PATH"
mkdir -p "$QEL_HOME" "$work/bin"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/xdg-open"; chmod +x "$work/bin/xdg-open"
QEL_PASSPHRASE="bench passphrase" "$wallet" new >/dev/null 2>&1

"$build/tools/testnode/qel-testnode" --blocks 50 > "$work/node.url" 2>/dev/null &
for _ in $(seq 50); do [ -s "$work/node.url" ] && break; sleep 0.1; done
node_url="$(head -1 "$work/node.url")"
node_port="$(echo "$node_url" | sed 's|.*:\([0-9]*\)/.*|\1|')"

# A pass-through in front of the node that notes when the first request arrives.
cat > "$work/relay.py" <<'PY'
import socket, sys, threading, time
port, target, mark = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0)); srv.listen(64)
print(srv.getsockname()[1], flush=True)
def pipe(a, b, first):
    try:
        while True:
            d = a.recv(65536)
            if not d: break
            if first:
                first = False
                try:
                    with open(mark, "x") as f: f.write("%.6f" % time.time())
                except FileExistsError: pass
            b.sendall(d)
    except OSError: pass
    finally:
        for s in (a, b):
            try: s.shutdown(socket.SHUT_RDWR)
            except OSError: pass
while True:
    c, _ = srv.accept()
    u = socket.create_connection(("127.0.0.1", target))
    threading.Thread(target=pipe, args=(c, u, True), daemon=True).start()
    threading.Thread(target=pipe, args=(u, c, False), daemon=True).start()
PY
python3 "$work/relay.py" 0 "$node_port" "$work/first" > "$work/relay.port" &
for _ in $(seq 50); do [ -s "$work/relay.port" ] && break; sleep 0.1; done
relay="http://127.0.0.1:$(head -1 "$work/relay.port")/rpc"

pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
tree() { local p=$1; echo "$p"; for c in $(cat /proc/$p/task/*/children 2>/dev/null); do tree "$c"; done; }

# Where the window opens on this screen: 1200 x 800, centred.
win_x=200 win_y=100 win_w=1200 win_h=800
mapped=() painted=() polled=() whites=()
for run in 1 2 3 4 5; do
  rm -f "$work/first"
  python3 "$here/window_frames.py" "$QEL_BENCH_FB" $win_x $win_y $win_w $win_h 30 > "$work/frames" &
  watcher=$!
  sleep 0.2  # the watcher has read the framebuffer's layout
  start=$(date +%s.%N)
  "$wallet" -node "$relay" 2>"$work/err" &
  pid=$!
  wait "$watcher"
  read -r m p w < <(sed 's/[a-z]*=//g' "$work/frames")
  for _ in $(seq 100); do [ -s "$work/first" ] && break; sleep 0.05; done
  ms() { if [ "${1%%.*}" = 0 ]; then echo nan; else echo "($1 - $start) * 1000" | bc; fi; }
  mapped+=("$(ms "$m")")
  painted+=("$(ms "$p")")
  whites+=("$w")
  polled+=("$(ms "$(cat "$work/first" 2>/dev/null || echo 0)")")
  if [ "$run" = 5 ]; then
    sleep 5  # the overview filled in, the status poll done
    echo "== memory of the window (PSS, KiB), overview shown"
    total=0
    for p in $(tree "$pid"); do
      k=$(pss "$p"); total=$((total + k))
      printf '  %-28s %8d\n' "$(basename "$(readlink /proc/$p/exe)")" "$k"
    done
    printf '  %-28s %8d\n' "total" "$total"
    printf '[table] window memory (PSS, program + WebKit processes) | %d MB | keep < 250 MB\n' $((total / 1024))
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
# The floor under those figures: a bare WebKitGTK window made as the wallet makes its own, with a
# one-line page showing the same green dot, watched the same way (no wallet, no bridge, no node).
floor=()
if [ -x "$build/bench/qel-webkit-floor" ]; then
  for run in 1 2 3 4 5; do
    python3 "$here/window_frames.py" "$QEL_BENCH_FB" $win_x $win_y $win_w $win_h 30 > "$work/frames" &
    watcher=$!
    sleep 0.2
    start=$(date +%s.%N)
    "$build/bench/qel-webkit-floor" 2>/dev/null &
    fpid=$!
    wait "$watcher"
    read -r m p w < <(sed 's/[a-z]*=//g' "$work/frames")
    floor+=("$(if [ "${p%%.*}" = 0 ]; then echo nan; else echo "($p - $start) * 1000" | bc; fi)")
    kill "$fpid"; wait "$fpid" 2>/dev/null || true
  done
fi
median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
white_total=0
for w in "${whites[@]}"; do white_total=$((white_total + w)); done
echo "== start-up, median of 5 (ms)"
printf '  start -> window mapped:                  %.0f  (runs: %s)\n' "$(median "${mapped[@]}")" "$(printf '%.0f ' "${mapped[@]}")"
printf '  start -> first status call at the node:  %.0f  (runs: %s)\n' "$(median "${polled[@]}")" "$(printf '%.0f ' "${polled[@]}")"
printf '  start -> first status painted:           %.0f  (runs: %s)\n' "$(median "${painted[@]}")" "$(printf '%.0f ' "${painted[@]}")"
printf '  white frames before the status painted:  %d over the 5 runs\n' "$white_total"
if [ ${#floor[@]} -gt 0 ]; then
  printf '  floor: a bare WebKitGTK window, start -> its one-line page painted: %.0f  (runs: %s)\n' \
    "$(median "${floor[@]}")" "$(printf '%.0f ' "${floor[@]}")"
fi
printf '[table] window: start -> first status painted, median of 5 | %.0f ms | < 700 ms\n' "$(median "${painted[@]}")"
if [ ${#floor[@]} -gt 0 ]; then
  printf '[table] floor: a bare WebKitGTK window, start -> a one-line page painted | %.0f ms | none (the engine alone)\n' \
    "$(median "${floor[@]}")"
fi
printf '[table] window: white frames before the page paints, 5 runs | %d | none\n' "$white_total"

echo "== browser mode, the program alone (PSS, KiB) after a state and a status call"
"$wallet" -browser -node "$node_url" 2>"$work/berr" &
bpid=$!
for _ in $(seq 100); do grep -q '?t=' "$work/berr" && break; sleep 0.1; done
url=$(grep -o 'http://127.0.0.1:[0-9]*/?t=[0-9a-f]*' "$work/berr")
host=${url#http://}; host=${host%%/*}; tok=${url##*t=}
for m in state status; do
  curl -s -H "X-QEL-Token: $tok" -H 'Content-Type: application/json' -d "{\"id\":1,\"method\":\"$m\"}" "http://$host/api" >/dev/null
done
printf '  %-28s %8d\n' "qel-wallet -browser" "$(pss "$bpid")"
kill "$bpid"
