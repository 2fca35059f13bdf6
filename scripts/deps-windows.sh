#!/usr/bin/env bash
# The Windows build's libraries: Debian's own source packages, cross-built with MinGW-w64 into a
# static prefix kept outside the work tree, so a fresh clone on the same machine builds nothing.
#
#   bash scripts/deps-windows.sh          installs the tools, builds the prefix if it is missing,
#                                         prints the prefix's folder as its last line
#
# The prefix is $QEL_WIN_CACHE/<key>/ (default ~/.cache/qel-wallet-win), where the key is made of
# the source package versions and the cross compiler's version: a new Debian update of either
# builds a new prefix beside the old one. A prefix is only used once its build finished (the
# mark .complete is its last file); an unfinished one is built again from the start.
#
# What is built and why (the program's other needs come from Windows itself):
#   libsecp256k1 (with public-key recovery), libsodium, qrencode, libspng (zlib: libz-mingw-w64-dev),
#   curl with Schannel (one node client for both systems; no OpenSSL: the key file's AES-128-CTR
#   uses Windows' BCrypt and its one-round PBKDF2 libsodium's HMAC-SHA256), googletest,
#   nlohmann-json and fmt, cpp-httplib's single header (the test node's server and client).
set -euo pipefail

cache="${QEL_WIN_CACHE:-${HOME:-/tmp}/.cache/qel-wallet-win}"
host=x86_64-w64-mingw32
jobs="${JOBS:-2}"

# 1. The tools, from Debian (skipped when all are there).
tools=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine
       autoconf automake libtool make cmake ninja-build pkg-config dpkg-dev
       icoutils     # icotool: the program's icon group from data/icons
       nsis         # makensis: the installer (make windows-installer)
       xvfb xauth
       xdotool xclip)  # make test-windows: keys typed into the save dialog, the clipboard read back
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# 2. Source packages through a private apt state: its own source list (deb-src lines only), lists
# and cache folders, so the system's package lists are never replaced by ours.
# The system's own Debian sources, as deb-src lines (one-line and deb822 forms), enabled ones only.
system_deb_src() {
  local f
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN{RS=""; FS="\n"}
      {
        types=""; uris=""; suites=""; comps=""; signed=""; enabled="yes"
        for (i = 1; i <= NF; i++) {
          line = $i; if (line ~ /^#/) continue
          split(line, kv, ":"); key = kv[1]; val = substr(line, length(key) + 2); gsub(/^[ \t]+|[ \t]+$/, "", val)
          if (key == "Types") types = val; else if (key == "URIs") uris = val
          else if (key == "Suites") suites = val; else if (key == "Components") comps = val
          else if (key == "Signed-By") signed = val; else if (key == "Enabled") enabled = val
        }
        if (enabled == "no" || types !~ /(^| )deb( |$)/) next
        opt = signed != "" ? "[signed-by=" signed "] " : ""
        n = split(uris, u, " "); m = split(suites, s, " ")
        for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) print "deb-src " opt u[a] " " s[b] " " comps
      }' "$f"
  done
}

apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
system_deb_src > "$apt_dir/sources.list.new"
if ! cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list"; then
  mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
  rm -f "$apt_dir/lists/"*Sources* 2>/dev/null || true
else
  rm -f "$apt_dir/sources.list.new"
fi
apt_opts=(-o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Etc::SourceList=$apt_dir/sources.list"
          -o "Dir::Etc::SourceParts=-" -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
# The lists are fetched once; delete $cache/apt/lists to pick up newer Debian updates.
if ! ls "$apt_dir/lists/"*Sources* >/dev/null 2>&1; then
  echo "Fetching Debian's source package lists (private copy)" >&2
  apt-get "${apt_opts[@]}" -qq update
fi

# Source package name -> version apt would fetch (from the .dsc name, without downloading).
sources=(libsecp256k1 libsodium qrencode libspng curl googletest nlohmann-json3 fmtlib cpp-httplib)
declare -A version
for s in "${sources[@]}"; do
  dsc="$(apt-get "${apt_opts[@]}" source --print-uris --only-source "$s" 2>/dev/null |
         awk '{print $2}' | grep '\.dsc$' | head -n1)"
  [ -n "$dsc" ] || { echo "error: no source package $s in the private lists" >&2; exit 1; }
  v="${dsc#"${s}_"}"
  version[$s]="${v%.dsc}"
done

cc="$host-gcc-posix"
cxx="$host-g++-posix"
{
  for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
  echo "compiler $("$cxx" -dumpfullversion) $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)"
  echo "recipe 1"   # raise when a build line below changes what lands in the prefix
} > "$cache/key.txt.new"
key="$(sha256sum "$cache/key.txt.new" | cut -c1-16)"
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  rm -f "$cache/key.txt.new"
  echo "$prefix"
  exit 0
fi

# 3. Cross-build everything into the prefix (its own paths end up in the pkg-config and libtool
# files, so it is built in place); the mark .complete is written last.
started=$SECONDS
work="$cache/work-$key"
# A build that stopped half-way goes on from the first library it had not finished.
mkdir -p "$work/src" "$prefix"/{include,lib,logs}
tmp_prefix="$prefix"
mv "$cache/key.txt.new" "$prefix/key.txt"
echo "Building the Windows libraries into $prefix (logs: $prefix/logs)" >&2

fetch() {  # fetch SOURCE -> prints the unpacked folder
  local s="$1" dir="$work/src/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  if (cd "$dir" && apt-get "${apt_opts[@]}" -qq source --only-source "$s=${version[$s]}" >"$prefix/logs/$s.fetch" 2>&1); then
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
    return
  fi
  # A mirror may lack a package's small Debian packaging part (debian.tar): then the upstream
  # tarball alone, still from Debian's pool and checked against the hash the source index gives.
  echo "  note: $s: $(grep -m1 'Failed to fetch' "$prefix/logs/$s.fetch" || echo 'apt-get source failed'); using its upstream tarball" >&2
  rm -rf "$dir"; mkdir -p "$dir"
  local uri name size hash orig=""
  while read -r uri name size hash; do
    uri="${uri//\'/}"
    case "$name" in *.orig.tar.*) ;; *) continue ;; esac
    /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$uri" "$dir/$name" "$hash" >>"$prefix/logs/$s.fetch" 2>&1 ||
      { cat "$prefix/logs/$s.fetch" >&2; return 1; }
    orig="$dir/$name"
  done < <(apt-get "${apt_opts[@]}" source --print-uris --only-source "$s=${version[$s]}" 2>/dev/null | grep "^'")
  [ -n "$orig" ] || { cat "$prefix/logs/$s.fetch" >&2; return 1; }
  mkdir -p "$dir/upstream"
  tar -xf "$orig" -C "$dir/upstream" --strip-components=1
  echo "$dir/upstream"
}
step() {  # step NAME COMMAND...: runs quietly, shows the log's end when it fails
  local name="$1"; shift
  local t=$SECONDS
  echo "  $name ..." >&2
  rm -f "$prefix/logs/$name.log"
  # In the background so that set -e holds inside (an `if` around it would switch it off).
  ( set -e; "$@" ) >>"$prefix/logs/$name.log" 2>&1 &
  if ! wait $!; then
    echo "error: building $name failed; the end of $prefix/logs/$name.log:" >&2
    tail -n 40 "$prefix/logs/$name.log" >&2
    exit 1
  fi
  touch "$prefix/.done-$name"
  echo "  $name done in $((SECONDS - t)) s" >&2
}
lib() {  # lib NAME SOURCE BUILD-COMMAND ARGS...: fetches and builds one library unless it is done
  local name="$1" source="$2"; shift 2
  [ -f "$prefix/.done-$name" ] && return 0
  local src
  src="$(fetch "$source")"
  step "$name" "$@" "$src"
}
export CC="$cc" CXX="$cxx" AR="$host-ar" RANLIB="$host-ranlib" CFLAGS="-O2" CXXFLAGS="-O2"
autotools() {  # autotools SRC CONFIGURE-ARGS...
  local src="$1"; shift
  cd "$src"
  autoreconf -fi
  ./configure --host="$host" --prefix="$tmp_prefix" --disable-shared --enable-static "$@"
}
build_cmake() {  # build_cmake CMAKE-ARGS... SRC
  local src="${*: -1}"
  set -- "${@:1:$#-1}"
  cmake -S "$src" -B "$src/build-win" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_RC_COMPILER="$host-windres" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$host;$tmp_prefix" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$tmp_prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$src/build-win" -j "$jobs"
  cmake --install "$src/build-win"
}

build_secp256k1() {
  autotools "$1" --enable-module-recovery --disable-benchmark --disable-tests --disable-exhaustive-tests
  make -j "$jobs" install
}
build_sodium() {
  autotools "$1"
  make -j "$jobs" -C src install
  make install-pkgconfigDATA 2>/dev/null || true
}
build_curl() {
  autotools "$1" --with-schannel --without-openssl --with-zlib="/usr/$host" \
    --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 \
    --without-librtmp --without-libssh2 --without-ngtcp2 --without-nghttp3 \
    --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
    --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt \
    --disable-ftp --disable-file --disable-manual
  # Only the library and its headers: the curl tool is not needed.
  make -j "$jobs" -C lib
  make -C lib install
  make -C include install
  make install-pkgconfigDATA
}
build_headers_httplib() {
  install -m 0644 "$1/httplib.h" "$tmp_prefix/include/httplib.h"
}

lib libsecp256k1 libsecp256k1 build_secp256k1
lib libsodium libsodium build_sodium
lib qrencode qrencode build_cmake -DWITH_TOOLS=NO -DWITH_TESTS=NO
# (its CMake file needs the shared library target too; only the static one is used)
lib libspng libspng build_cmake -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF
lib nlohmann-json nlohmann-json3 build_cmake -DJSON_BuildTests=OFF -DJSON_Install=ON
lib fmt fmtlib build_cmake -DFMT_DOC=OFF -DFMT_TEST=OFF
lib cpp-httplib cpp-httplib build_headers_httplib
lib googletest googletest build_cmake -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
lib curl curl build_curl

echo "built in $((SECONDS - started)) s" > "$tmp_prefix/build-time.txt"
rm -rf "$work"
touch "$prefix/.complete"
echo "Windows libraries ready in $((SECONDS - started)) s" >&2
echo "$prefix"
