#!/usr/bin/env bash
# Installs the Debian packages qel-wallet builds and tests with. Idempotent: a package that is
# already installed is skipped, and apt-get is not called at all when nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  ccache             # CI's builds reuse the objects of earlier runs on the same machine
  libsecp256k1-dev   # signing, RFC 6979 nonces, public-key recovery
  libsodium-dev      # scrypt (Salsa20/8 core; reference scrypt in tests), random bytes, wiping, constant-time compare
  libssl-dev         # AES-128-CTR, PBKDF2-HMAC-SHA256 for scrypt
  libcurl4-openssl-dev  # node client
  libcpp-httplib-dev # test node and loopback servers
  nlohmann-json3-dev # JSON
  libfmt-dev         # text formatting (g++ 12 has no <format>)
  libqrencode-dev libspng-dev  # QR codes and PNG
  libwebkit2gtk-4.1-dev  # the wallet window (WebKitGTK on GTK 3), file dialogs, clipboard
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth         # the window's tests and benchmark run on a virtual display
  xclip              # the clipboard test reads back what the wallet put there
  imagemagick        # screenshots of the window (import)
  chromium           # the wallet page's browser tests, screenshots and benchmark
  fonts-inter        # the page's first-choice font, so screenshots look as users see them
)
# Node.js runs the page tests (node:test) and npm installs their two pinned packages. A Node that
# is already there (any source) is kept.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
# `deps.sh fuzz`: also the compiler and runtime of the libFuzzer build (clang 19: older clang
# cannot use libstdc++ 12's std::expected).
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi
# `deps.sh package`: what `make package` and its checks use.
if [ "${1:-}" = "package" ]; then
  packages+=(dpkg-dev lintian desktop-file-utils appstream groff)
fi
if [ "${QEL_DEPS_EXTRA:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${QEL_DEPS_EXTRA})
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page tests' npm packages (playwright-core drives /usr/bin/chromium; it never downloads a
# browser), exactly as the lock file pins them; again only when they are missing or outdated.
page_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/page"
if [ -f "$page_tests/package-lock.json" ] &&
   { [ ! -f "$page_tests/node_modules/.package-lock.json" ] ||
     [ "$page_tests/package-lock.json" -nt "$page_tests/node_modules/.package-lock.json" ]; }; then
  echo "Installing the page tests' npm packages" >&2
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$page_tests" --no-audit --no-fund --loglevel=error >/dev/null
fi
