#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time, two at a time, each on a corpus
# seeded by the target itself. Prints executions per second of each; fails on any finding.
# usage: fuzz/run.sh <build folder> <seconds per target>
set -euo pipefail
build="${1:?build folder}"
seconds="${2:-60}"
jobs="${QEL_FUZZ_JOBS:-2}"
# Absolute, since a target may change its working folder (the bridge target works in a scratch one).
mkdir -p "$build/fuzz-run"
out="$(cd "$build/fuzz-run" && pwd)"

run_one() {
  local target="$1" seconds="$2" out="$3"
  local name corpus
  name="$(basename "$target")"
  corpus="$out/corpus/$name"
  rm -rf "$corpus"
  "$target" --make-seeds="$corpus" 2>/dev/null
  mkdir -p "$out/artifacts"
  # Node replies reach 32 MiB: their target explores inputs far larger than the default.
  local max_len=()
  [ "$name" = rpc_reply_fuzz ] && max_len=(-max_len=1048576)
  if "$target" "${max_len[@]}" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/artifacts/$name-" "$corpus" >"$out/$name.log" 2>&1; then
    local runs eps
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log")"
    eps="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$name.log")"
    printf '%-22s ok   %10s runs %8s exec/s\n' "$name" "$runs" "$eps"
  else
    printf '%-22s FAILED (see %s)\n' "$name" "$out/$name.log"
    tail -n 40 "$out/$name.log" >&2
    return 1
  fi
}
export -f run_one

targets=("$build"/fuzz/*_fuzz)
[ -x "${targets[0]}" ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$out"
