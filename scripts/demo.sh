#!/usr/bin/env bash
# The wallet against a test chain on this computer, with no network: starts qel-testnode on
# 127.0.0.1, makes a demo wallet that already holds coins in a fresh temporary data folder, prints
# commands to try, and keeps the node running until Ctrl+C. Then everything is removed.
#
# usage: scripts/demo.sh [build-folder] [--no-gui]     (make demo builds first, then runs this)
#
# The node mines on a clock, as a real chain does: a block every few seconds while transactions
# wait, and a plain block every minute. Escape codes (bold step lines) only go to a terminal, and
# not when NO_COLOR is set.
#
# To extend the demo (sending, mining a block, history), add lines to the tries below; the node
# flags are in node_flags.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=build
open_gui=1
for arg in "$@"; do
  case $arg in
    --no-gui) open_gui=0 ;;
    *) build=$arg ;;
  esac
done
case $build in /*) ;; *) build=$root/$build ;; esac
wallet=$build/src/qel-wallet
testnode=$build/tools/testnode/qel-testnode
for bin in "$wallet" "$testnode"; do
  [ -x "$bin" ] || { echo "demo: $bin is missing; run make demo (it builds first)" >&2; exit 1; }
done

# A fixed demo key, so the address is the same every time. Never use it for real coins.
demo_key=8b3a350cf5c34c9194ca85829a2df0ec3153be0318b5e2d3348e872092edffba
demo_pass="demo passphrase"
# Somebody to send to, and the miner of the blocks the demo round asks for.
friend=0x1a642f0e3c3af545e7acbd38b07251b3990914f1
miner=0x7e5f4552091a69125d5dfcb7b8c2659029395bdf

home=$(mktemp -d "${TMPDIR:-/tmp}/qel-demo-XXXXXX")
node_pid=""
gui_pid=""
cleanup() {
  if [ -n "$gui_pid" ]; then kill "$gui_pid" 2>/dev/null || true; wait "$gui_pid" 2>/dev/null || true; fi
  if [ -n "$node_pid" ]; then kill "$node_pid" 2>/dev/null || true; wait "$node_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
# The node the user's own wallet uses now, to say how to go back to it after pointing it here.
previous_node=$("$wallet" node 2>/dev/null || true)
block_every=5

closing() {
  echo
  echo "demo: stopped; the demo node is gone."
  if [ -n "$previous_node" ]; then
    echo "If you pointed your own wallet at the demo node, go back with: qel-wallet node $previous_node"
  fi
}
trap cleanup EXIT
trap 'closing; exit 0' INT TERM

bold="" plain=""
if [ -t 2 ] && [ -z "${NO_COLOR-}" ]; then bold=$'\033[1m' plain=$'\033[0m'; fi

q() { QEL_HOME=$home "$wallet" "$@"; }

# The demo wallet: the fixed key under a known passphrase (written with the standard key cost,
# so this takes a second).
echo "demo: making the demo wallet in $home ..." >&2
QEL_PASSPHRASE=$demo_pass q import "$demo_key" >/dev/null
address=$(q address --json | sed -n 's/^  "address": "\(0x[0-9a-f]*\)",$/\1/p')
[ -n "$address" ] || { echo "demo: could not read the demo wallet's address" >&2; exit 1; }

# The chain: coins for the demo wallet, recent blocks mined to it (some rewards still maturing)
# with payments to and from it in between.
node_flags=(
  --fund "$address=123450000000"
  --blocks 40 --miner "$address" --watch "$address"
  --block-every "$block_every" --idle-block-every 60
)
"$testnode" "${node_flags[@]}" >"$home/node.url" 2>"$home/node.log" &
node_pid=$!
url=""
for _ in $(seq 100); do
  url=$(head -n 1 "$home/node.url" 2>/dev/null || true)
  [ -n "$url" ] && break
  kill -0 "$node_pid" 2>/dev/null || { cat "$home/node.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "demo: the test node did not start" >&2; exit 1; }
q node "$url" >/dev/null

# A whole round, shown before the tries: plan and review, send, mine, balance; then a payment
# signed offline in one data folder and broadcast from another.
round() {
  local pass=$demo_pass offline=$home/offline online=$home/online
  step() { printf '\n%s$ %s%s\n' "$bold" "$*" "$plain" >&2; }

  step "qel-wallet send $friend 1.5        (answered n: the plan is shown, nothing is sent)"
  echo n | q send "$friend" 1.5 || true
  step "qel-wallet -y send $friend 1.5"
  QEL_PASSPHRASE=$pass q -y send "$friend" 1.5
  step "qel-wallet mempool"
  q mempool
  step "(the node mines a block)"
  mine 1
  step "qel-wallet balance $friend"
  q balance "$friend"

  # The offline machine has a copy of the wallet file and no node; the online one has no wallet.
  mkdir -p "$offline" "$online"
  cp "$home/wallet.json" "$offline/wallet.json"
  local nonce
  nonce=$(q balance --json | sed -n 's/^ *"nonce": \([0-9]*\),$/\1/p' | head -n 1)
  step "QEL_HOME=offline qel-wallet -nonce $nonce -out payment.hex sign $friend 2.25"
  QEL_HOME=$offline QEL_PASSPHRASE=$pass "$wallet" -nonce "$nonce" -out "$offline/payment.hex" sign "$friend" 2.25
  cp "$offline/payment.hex" "$online/payment.hex"
  step "QEL_HOME=online qel-wallet decode @payment.hex"
  QEL_HOME=$online "$wallet" decode "@$online/payment.hex"
  step "QEL_HOME=online qel-wallet -node $url broadcast @payment.hex"
  QEL_HOME=$online "$wallet" -node "$url" broadcast "@$online/payment.hex"
  step "(the node mines a block)"
  mine 1
  step "qel-wallet balance $friend"
  q balance "$friend"
}

# Asks the test node to mine blocks (its testnode_mine method), with bash's own TCP client.
mine() {
  local hostport=${url#http://}; hostport=${hostport%%/*}
  local path=/${url#http://*/}
  local body="{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"testnode_mine\",\"params\":{\"blocks\":$1,\"address\":\"$miner\"}}"
  exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}"
  printf 'POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "$path" "$hostport" "${#body}" "$body" >&3
  local reply
  reply=$(cat <&3)
  exec 3>&-
  case $reply in *'"height"'*) echo "mined; the chain is now at ${reply##*\"height\":}" | tr -d '}' ;; *) echo "demo: mining failed" >&2 ;; esac
}

round

w="QEL_HOME=$home $wallet"
cat <<TEXT

The test node is serving a demo chain at $url
The demo wallet is $home/wallet.json, passphrase: $demo_pass
Its address is $address

Try, in another terminal:
  $w balance
  $w address
  $w qr 12.5
  $w info
  $w mempool
  $w wallets
  $w balance $friend
  $w export                 (asks for the passphrase)
  QEL_PASSPHRASE='$demo_pass' $w export -y
  $w send $friend 1          (shows the plan, asks, then sends)
  $w -nonce N -out $home/tx.hex sign $friend 1   (offline: asks no node)
  $w decode @$home/tx.hex
  $w broadcast @$home/tx.hex

The graphical wallet on this chain (again, after you closed it):
  $w gui

The node mines a block by itself every $block_every seconds while transactions wait (and a
plain block every minute), so a send confirms within seconds, as it would on a real chain.

To try your own wallet on this chain:  qel-wallet node $url
When the demo stops, go back with:     qel-wallet node ${previous_node:-<the URL you used before>}
TEXT

if [ "$open_gui" = 1 ]; then
  cat <<TEXT

The graphical wallet opens on the same chain and wallet now: a window on a desktop, otherwise
the page in your browser (its address follows). The passphrase is '$demo_pass'.
It ends a minute after its window or tab is closed; open it again with: $w gui
TEXT
fi
cat <<TEXT

Press Ctrl+C here to stop the node; the demo folder is then removed.
TEXT

# The graphical face on the demo chain: it ends when its window (or, in the browser, its tab) is
# closed; the node keeps running for the command line until Ctrl+C.
if [ "$open_gui" = 1 ]; then
  q gui &
  gui_pid=$!
fi

# wait returns early when a signal comes, so the trap runs at once.
wait "$node_pid" || true
closing
