#!/usr/bin/env bash
# Checks what a Windows user downloads, as made by `make windows-installer`:
#   check_windows_installer.sh build-win
# the setup program (64-bit, asks for no administrator rights, the program's icon and version) and
# the zip (exactly the program and its README.txt, the same program as the installer's).
# Installing and uninstalling are checked under Wine by the tests (make test-windows).
set -euo pipefail
build="$(cd "$1" && pwd)"
fail() { echo "check_windows_installer: $*" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
setup="$build/qel-wallet-$version-setup.exe"
zip="$build/qel-wallet-$version-win64.zip"
exe="$build/dist/qel-wallet.exe"
for f in "$setup" "$zip" "$exe"; do [ -s "$f" ] || fail "$f is missing"; done

# The shipped program keeps its manifest, icons and version information after stripping.
bash "$(dirname "$0")/check_windows_exe.sh" "$exe" >/dev/null
x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug_' && fail "$exe still has debugging information"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
headers="$(x86_64-w64-mingw32-objdump -p "$setup")"
grep -q 'file format pei-x86-64' <<<"$headers" || fail "the installer is not a 64-bit Windows program"
resources="$(wrestool --list "$setup")"
wrestool --extract --raw --type=24 --name=1 "$setup" > "$tmp/manifest.xml"
grep -q 'requestedExecutionLevel level="asInvoker"' "$tmp/manifest.xml" ||
  fail "the installer would ask for administrator rights"
group="$(sed -n 's/.*--type=14 --name=\([0-9]*\) .*/\1/p' <<<"$resources" | head -n1)"
[ -n "$group" ] || fail "the installer has no icon group"
wrestool --extract --type=14 --name="$group" "$setup" > "$tmp/setup.ico"
wrestool --extract --type=14 --name=2 "$exe" > "$tmp/program.ico"
cmp -s "$tmp/setup.ico" "$tmp/program.ico" || fail "the installer's icon is not the program's"
# The version information's strings as plain text (its UTF-16 with the zero bytes dropped).
wrestool --extract --raw --type=16 "$setup" | tr -d '\0' > "$tmp/version.txt"
version_re="${version//./\\.}([^0-9.]|\$)"
for want in "ProductNameQEL Wallet" "ProductVersion$version_re" "FileVersion$version_re"; do
  LC_ALL=C grep -aEq "$want" "$tmp/version.txt" || fail "the installer's version information lacks $want"
done

# The zip: the program (the installer's own copy) and the README with Windows line ends.
entries="$(cd "$tmp" && cmake -E tar tf "$zip" | sort | tr '\n' ' ')"
[ "$entries" = "README.txt qel-wallet.exe " ] || fail "the zip holds '$entries', not README.txt and qel-wallet.exe"
(cd "$tmp" && mkdir zip && cd zip && cmake -E tar xf "$zip")
cmp -s "$tmp/zip/qel-wallet.exe" "$exe" || fail "the zip's qel-wallet.exe is not $exe"
grep -q "QEL Wallet $version" "$tmp/zip/README.txt" || fail "the README does not name version $version"
[ "$(grep -c $'\r$' "$tmp/zip/README.txt")" = "$(wc -l < "$tmp/zip/README.txt")" ] ||
  fail "the README's lines do not all end in CRLF"
echo "check_windows_installer: $(basename "$setup") ($(du -k "$setup" | cut -f1) KiB) and $(basename "$zip") ($(du -k "$zip" | cut -f1) KiB) are ready"
