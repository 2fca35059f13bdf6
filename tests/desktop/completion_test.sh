#!/usr/bin/env bash
# The bash completion offers the command words, the flags, and wallet files after -key.
set -euo pipefail
script=$1
# shellcheck disable=SC1090
source "$script"

complete_line() {  # words...; the last word is the one being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _qel_wallet
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

failures=0
expect() {  # description, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

expect "command words from ba" "backup balance " "$(complete_line qel-wallet ba)"
expect "command words from s" "send sign " "$(complete_line qel-wallet s)"
expect "browser is a command word too" "browser " "$(complete_line qel-wallet brow)"
expect "every command word" 22 "$(complete_line qel-wallet '' | wc -w)"
expect "flags from -n" "-node -nonce " "$(complete_line qel-wallet -n)"
expect "flags after the command" "-json " "$(complete_line qel-wallet balance -js)"
expect "a flag's value is not the command" "send sign " "$(complete_line qel-wallet -node http://x s)"
expect "help takes a command word" "history " "$(complete_line qel-wallet help hi)"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
touch "$home/wallet.json" "$home/wallet-2.json" "$home/wallet-config.json" "$home/notes.txt"
expect "wallet files after -key" "$home/wallet-2.json $home/wallet.json " \
  "$(QEL_HOME=$home complete_line qel-wallet -key "$home/wallet")"

total=7
echo "$((total + 1 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
