#!/usr/bin/env bash
# Checks the Debian package that `make package` made: its contents, lintian, the desktop entry,
# the AppStream metainfo, the manual page, and the packaged program run from an unpacked copy.
set -euo pipefail
build=${1:-build-pkg}
deb=$(ls "$build"/qel-wallet_*.deb | head -n1)
echo "checking $deb"

fail() { echo "package check failed: $*" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/qel-wallet ./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qel-wallet/qel-wallet-gtk.so ./usr/share/applications/qel-wallet.desktop \
    ./usr/share/metainfo/org.qel.wallet.metainfo.xml ./usr/share/man/man1/qel-wallet.1.gz \
    ./usr/share/bash-completion/completions/qel-wallet ./usr/share/doc/qel-wallet/copyright \
    ./usr/share/doc/qel-wallet/changelog.Debian.gz ./usr/share/icons/hicolor/scalable/apps/qel-wallet.svg; do
  grep -qxF "$path" <<<"$contents" || fail "$path is missing"
done
for size in 16 24 32 48 64 128 256; do
  grep -qxF "./usr/share/icons/hicolor/${size}x${size}/apps/qel-wallet.png" <<<"$contents" ||
    fail "the ${size}px icon is missing"
done
if grep -q testnode <<<"$contents"; then fail "the test node must not be packaged"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libsodium libsecp256k1 libcurl; do
  grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib"
done

# Errors fail the check; warnings are shown. Overrides, if any, sit in the package with reasons.
lintian --fail-on error --tag-display-limit 0 "$deb"

desktop-file-validate data/qel-wallet.desktop
appstreamcli validate --no-net --pedantic data/org.qel.wallet.metainfo.xml
warnings=$(groff -ww -z -man data/man/qel-wallet.1 2>&1 || true)
[ -z "$warnings" ] || fail "manual page: $warnings"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
version=$("$unpacked/usr/bin/qel-wallet" version)
echo "packaged program: $version"
grep -q "1.2" <<<"$version" || fail "the packaged program printed \"$version\""

# The packaged program finds its window module: on a display that cannot be opened, the module's
# own reason is what it prints (then it serves the browser page, to a browser that is not started).
mkdir "$unpacked/bin" "$unpacked/home"
printf '#!/bin/sh\nexit 0\n' >"$unpacked/bin/xdg-open"
chmod +x "$unpacked/bin/xdg-open"
said=$(PATH="$unpacked/bin:$PATH" DISPLAY=:987 WAYLAND_DISPLAY= QEL_HOME="$unpacked/home" \
       timeout 10 "$unpacked/usr/bin/qel-wallet" gui 2>&1 </dev/null || true)
grep -qF 'The wallet window cannot open: could not open the display ":987".' <<<"$said" ||
  fail "the packaged program did not load its window module: $said"
echo "package checks passed"
