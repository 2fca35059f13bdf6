#!/usr/bin/env bash
# Peak memory and time of wallet commands against each hostile reply of the test node
# (qel-testnode --hostile SHAPE), measured with /usr/bin/time -v over the whole command.
# usage: bench/hostile_replies.sh [build folder]
set -euo pipefail
build=${1:-build}
wallet="$build/src/qel-wallet"
node="$build/tools/testnode/qel-testnode"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A plaintext key file: the commands that need the wallet's address find one.
printf '{"private_key":"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"}' >"$home/wallet.json"

printf '%-11s %-9s %10s %8s  %s\n' shape command "peak KiB" seconds "first line of standard error"
for shape in deep deep-error wide dense long-error; do
  fifo="$home/url"
  rm -f "$fifo"
  mkfifo "$fifo"
  "$node" --hostile "$shape" >"$fifo" &
  pid=$!
  read -r url <"$fifo"
  for cmd in info mempool balance history; do
    /usr/bin/time -v -o "$home/time" env QEL_HOME="$home" "$wallet" -node="$url" "$cmd" >/dev/null 2>"$home/err" || true
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$home/time")
    secs=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$home/time")
    printf '%-11s %-9s %10s %8s  %s\n' "$shape" "$cmd" "$peak" "$secs" "$(head -c 110 "$home/err" | head -n 1)"
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
