#!/usr/bin/env bash
# Runs every benchmark executable of a build folder and prints the figures.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
root="$(cd "$(dirname "$0")/.." && pwd)"

# A benchmark that fails is named at the end (and the run fails), after the others have run.
all() {
for b in "$build"/bench/qel_*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || { status=$?; echo "== $(basename "$b") FAILED (status $status)"; }
done

# The wallet page in headless Chromium (load time, page size, idle CPU of the program), when Node,
# Chromium and the page tests' packages are there.
if command -v node >/dev/null 2>&1 && [ -x /usr/bin/chromium ] && [ -d "$root/tests/page/node_modules/playwright-core" ]; then
  echo "== wallet page"
  QEL_BUILD_DIR="$build" node "$root/tests/page/bench.js"
fi

# The wallet window on a virtual display: start-up and memory, beside browser mode.
echo "== wallet window"
bash "$root/bench/window_bench.sh" "$build"

# The wallet in browser mode, polled as its page polls it, against each hostile node shape: peak memory.
echo "== wallet page against hostile nodes"
bash "$root/bench/page_hostile.sh" "$build" "${PAGE_HOSTILE_SECONDS:-60}"
}

# Every figure of the graphical wallet's table beside its target, once more at the end, so a
# regression shows in one place ("[table] figure | measured | target" lines of the parts above).
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
all | tee "$log"
echo "== the graphical wallet's figures and their targets"
grep '^\[table\] ' "$log" | sed 's/^\[table\] //' | awk -F' [|] ' '{ printf "  %-72s %-34s target %s\n", $1, $2, $3 }'
if grep -q '^== .* FAILED (status' "$log"; then
  grep '^== .* FAILED (status' "$log"
  exit 1
fi
