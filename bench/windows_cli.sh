#!/usr/bin/env bash
# The Windows program under Wine beside the Linux program, on the same machine and the same test
# node: start-up (version), unlocking the key at the standard scrypt cost (export) and the
# whole-chain scan (history -all, without and with its cache). Prints the median of RUNS runs. Then
# the unlock against the raw libsodium scrypt call as a process, in alternating pairs on each
# system (the wallet's own table supplied beside the mix, against libsodium's malloc).
#   bench/windows_cli.sh [BUILD] [WIN_BUILD] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}" win_build="${2:-build-win}" runs="${3:-5}"
linux="$build/src/qel-wallet"
windows=("$root/scripts/wine-run.sh" "$win_build/qel-wallet.exe")
watch=0xabcdefabcdefabcdefabcdefabcdefabcdefabcd
miner=0x5555555555555555555555555555555555555555

tmp="$(mktemp -d)"
node_pid=""
cleanup() { [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
"$build/tools/testnode/qel-testnode" --blocks 20000 --watch "$watch" --miner "$miner" >"$tmp/node.out" &
node_pid=$!
for _ in $(seq 100); do [ -s "$tmp/node.out" ] && break; sleep 0.1; done
url="$(head -n1 "$tmp/node.out")"
[ -n "$url" ] || { echo "the test node did not start" >&2; exit 1; }

mkdir -p "$tmp/home"
QEL_HOME="$tmp/home" QEL_PASSPHRASE="bench passphrase" "$linux" new >/dev/null 2>&1

ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }; t1=$(date +%s%N); echo $(((t1 - t0) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
measure() {  # measure LABEL BEFORE-EACH-COMMAND -- PROGRAM ARGS...
  local label="$1" before="$2"; shift 3
  local times=()
  "$@" >/dev/null 2>&1 </dev/null || true   # warm-up: page cache, wineserver
  for _ in $(seq "$runs"); do
    eval "$before"
    times+=("$(ms "$@")")
  done
  printf '%-34s %8s ms   (%s)\n' "$label" "$(printf '%s\n' "${times[@]}" | median)" "${times[*]}"
}

export QEL_HOME="$tmp/home" QEL_PASSPHRASE="bench passphrase" TZ=UTC0
echo "median of $runs runs each; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for side in linux windows; do
  if [ "$side" = linux ]; then prog=("$linux"); else prog=("${windows[@]}"); fi
  measure "$side: version (start-up)" ":" -- "${prog[@]}" version
  measure "$side: export (unlock, n=2^18)" ":" -- "${prog[@]}" -y export
  measure "$side: history -all, 20000 blocks" "rm -rf '$tmp/home/cache'" -- "${prog[@]}" -node "$url" -all history "$watch"
  measure "$side: history -all, cached" ":" -- "${prog[@]}" -node "$url" -all history "$watch"
done

# Whole-process unlock against the raw call, PAIRS alternating pairs per system: medians of each
# and of the per-pair ratios, and the largest ratio.
pairs="${PAIRS:-9}"
ratio() {  # ratio LABEL RAW-COMMAND... -- UNLOCK-COMMAND...
  local label="$1"; shift
  local raw=() unlock=()
  while [ "$1" != "--" ]; do raw+=("$1"); shift; done; shift
  unlock=("$@")
  local rs=() us=() qs=()
  "${raw[@]}" >/dev/null 2>&1 </dev/null || true
  for _ in $(seq "$pairs"); do
    local r u
    r=$(ms "${raw[@]}"); u=$(ms "${unlock[@]}")
    rs+=("$r"); us+=("$u"); qs+=("$(awk -v u="$u" -v r="$r" 'BEGIN {printf "%.2f", u / r}')")
  done
  printf '%-34s unlock %5s ms, raw %5s ms, ratio median %s, max %s   (ratios %s)\n' "$label" \
    "$(printf '%s\n' "${us[@]}" | median)" "$(printf '%s\n' "${rs[@]}" | median)" \
    "$(printf '%s\n' "${qs[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')" \
    "$(printf '%s\n' "${qs[@]}" | sort -n | tail -n 1)" "${qs[*]}"
}
echo "unlock against the raw libsodium call, $pairs pairs; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -x "$build/bench/qel_scrypt_bench" ]; then
  ratio "linux" env QEL_BENCH_SODIUM_SCRYPT=1 "$build/bench/qel_scrypt_bench" -- "$linux" -y export
fi
# Under Wine each process also pays Wine's start-up; both sides pay it alike.
ratio "windows (Wine)" "$root/scripts/wine-run.sh" "$win_build/qel-raw-scrypt.exe" -- "${windows[@]}" -y export

