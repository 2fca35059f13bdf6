#!/usr/bin/env bash
# Checks the built Windows program as a user's computer will see it: a 64-bit console program that
# needs no DLL beyond Windows' own, with its manifest, icon group and version information.
#   check_windows_exe.sh build-win/qel-wallet.exe
set -euo pipefail
exe="$1"
objdump=x86_64-w64-mingw32-objdump
fail() { echo "check_windows_exe: $*" >&2; exit 1; }

headers="$($objdump -p "$exe")"
grep -q 'file format pei-x86-64' <<<"$headers" || fail "not a 64-bit Windows program"
grep -Eq '^Subsystem[[:space:]]+0+3[[:space:]]+\(Windows CUI\)' <<<"$headers" || fail "not a console-subsystem program"

# Every imported DLL must come with Windows; the MinGW runtime (libstdc++, libgcc, winpthread),
# zlib and the like must be linked in.
system_dlls='^(kernel32|msvcrt|advapi32|bcrypt|crypt32|secur32|ws2_32|user32|shell32|ole32|iphlpapi|mswsock|ntdll|userenv|shlwapi|normaliz|wldap32|api-ms-win-[a-z0-9-]+)\.dll$'
dlls="$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" | sort -u)"
[ -n "$dlls" ] || fail "no imported DLLs found (unexpected objdump output)"
while read -r dll; do
  grep -Eq "$system_dlls" <<<"$dll" || fail "imports $dll, which does not come with Windows"
done <<<"$dlls"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
resources="$(wrestool --list "$exe")"
# 24 = manifest (id 1: the process's own), 14 = icon group, 16 = version information
grep -Eq -- '--type=24 --name=1 ' <<<"$resources" || fail "no application manifest (id 1)"
grep -Eq -- '--type=14 --name=2 ' <<<"$resources" || fail "no icon group with id 2"
grep -Eq -- '--type=16 ' <<<"$resources" || fail "no version information"

wrestool --extract --raw --type=24 --name=1 "$exe" > "$tmp/manifest.xml"
for want in '<activeCodePage[^>]*>UTF-8</activeCodePage>' '<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>' \
            '<dpiAware[^>]*>true/pm</dpiAware>' 'name="QEL.Wallet"' 'level="asInvoker"' \
            '\{35138b9a-5d96-4fbd-8e2d-a2440225f93a\}' '\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}' \
            'Microsoft.Windows.Common-Controls'; do
  grep -Eq "$want" "$tmp/manifest.xml" || fail "the manifest lacks $want"
done

wrestool --extract --type=14 --name=2 "$exe" > "$tmp/icon.ico"
icons="$(icotool --list "$tmp/icon.ico")"
for size in 16 24 32 48 64 128 256; do
  grep -Eq -- "--width=$size --height=$size --bit-depth=32 " <<<"$icons" || fail "the icon group lacks a 32-bit ${size}x${size} image"
done
LC_ALL=C grep -aq 'Q.E.L. .W.a.l.l.e.t' "$exe" || fail "no product name in the version information"
echo "check_windows_exe: $exe is a static 64-bit console program with its manifest, icons and version ($(tr '\n' ' ' <<<"$dlls"))"
