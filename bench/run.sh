#!/usr/bin/env bash
# Runs every benchmark executable of a build folder and prints the figures.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
for b in "$build"/bench/qel_*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
