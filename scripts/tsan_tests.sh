#!/usr/bin/env bash
# Runs the tests that use threads from a ThreadSanitizer build (cmake -DQEL_TSAN=ON): the shared
# node client, scrypt's table supply, the test node's server threads, the history scan's workers, the Ctrl+C watchers,
# the standard-input reader, concurrent bridge calls and the browser-mode server's connection
# threads. Any report fails the run.
# usage: scripts/tsan_tests.sh <build folder>
set -euo pipefail
build="${1:?build folder}"
export TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1 suppressions=$(cd "$(dirname "$0")" && pwd)/tsan.supp ${TSAN_OPTIONS:-}"

run() {
  local exe="$build/tests/$1" filter="$2"
  [ -x "$exe" ] || { echo "missing $exe" >&2; exit 1; }
  echo "== $1 --gtest_filter=$filter"
  "$exe" --gtest_filter="$filter" --gtest_brief=1
}

# scrypt's table: pages supplied from both ends by a helper and the derivation, and the table
# kept between derivations with its idle timer.
run qel_wallet_tests 'ScryptTableSupply.*:ScryptTableKeeping.*'
run qel_winwallet_tests 'ClientTest.*:SharedClient.*:NodeMethodsTest.*:TestNodeTest.*:HistoryTest.*:RecentTest.*'
# The program itself, built with ThreadSanitizer too: Ctrl+C watchers cancelling node calls and
# the passphrase prompt, the interrupted scan, and the standard-input reader.
run qel_cli_tests 'Terminal.*:StdinReader.*:HistoryCommand.*'
# The bridge: many page calls at once against the shared settings, node client and test node,
# and the background scan job.
run qel_bridge_tests 'StatusTest.*:BridgeThreads.*:ScanTest.*'
# Eight threads of mixed calls for half a minute (a few seconds in the normal test run).
QEL_LOAD_SECONDS="${QEL_LOAD_SECONDS:-30}" run qel_bridge_tests 'BridgeLoad.*'
# The browser-mode server, in a ThreadSanitizer build of the program: many bridge calls at once.
run qel_host_tests 'BrowserConcurrency.*:WorkerThreads.*'
