#!/usr/bin/env bash
# The demo script: its list of tries says the node mines by itself, its closing lines say how to
# point the user's own wallet back at the node it used before, and it writes escape codes only to
# a terminal without NO_COLOR. Three runs at once: into a pipe, on a terminal with NO_COLOR, and on
# a terminal without it (which must show them, or the other two prove nothing).
# usage: demo_test.sh <source-folder> <build-folder>
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qel-demo-test-XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The user's own wallet, in a data folder of its own, uses a node of its own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QEL_HOME=$work/own
mkdir -p "$HOME"
previous=http://127.0.0.1:9/own-node
"$build/src/qel-wallet" node "$previous" >/dev/null 2>&1

# Each run in its own session, so that a TERM reaches the demo and not this script.
run() {  # name, NO_COLOR value or "", pipe|tty
  local out=$work/$1.out
  if [ "$3" = pipe ]; then
    NO_COLOR=$2 setsid bash "$src/scripts/demo.sh" "$build" --no-gui >"$out" 2>&1 </dev/null &
  else
    NO_COLOR=$2 setsid script -qefc "bash '$src/scripts/demo.sh' '$build' --no-gui" "$out" >/dev/null 2>&1 </dev/null &
  fi
  pids+=($!)
}
[ -n "${NO_COLOR-}" ] && unset NO_COLOR
run piped "" pipe
run nocolor 1 tty
run colour "" tty

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for name in piped nocolor colour; do
  for _ in $(seq 600); do
    grep -q "Press Ctrl+C" "$work/$name.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "Press Ctrl+C" "$work/$name.out" || fail "$name: the demo did not get ready: $(cat "$work/$name.out")"
done
# Stop each demo as Ctrl+C would (TERM takes the same way out), and wait for its closing lines.
for pid in "${pids[@]}"; do pkill -TERM -s "$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
pids=()

esc=$'\033'
for name in piped nocolor; do
  if grep -q "$esc" "$work/$name.out"; then fail "$name: escape codes in the output"; fi
done
grep -q "$esc\[1m\$ qel-wallet mempool" "$work/colour.out" || fail "colour: no bold step lines on a terminal"

out=$(cat "$work/piped.out")
case $out in *"The node mines a block by itself every 5 seconds while transactions wait"*) ;;
  *) fail "the tries do not say that the node mines by itself" ;; esac
case $out in *"When the demo stops, go back with:     qel-wallet node $previous"*) ;;
  *) fail "the tries do not name the previous node" ;; esac
case $out in *"The graphical wallet on this chain (again, after you closed it):"$'\n'"  QEL_HOME="*" gui"$'\n'*) ;;
  *) fail "the tries do not say how to open the graphical wallet again" ;; esac
tail_lines=$(tail -n 2 "$work/piped.out")
case $tail_lines in *"demo: stopped"*"go back with: qel-wallet node $previous") ;;
  *) fail "closing lines: [$tail_lines]" ;; esac
# The user's own settings still name their node: the demo only said how to go back.
[ "$("$build/src/qel-wallet" node)" = "$previous" ] || fail "the user's own node setting changed"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "demo script: all checks passed"
