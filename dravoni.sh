#!/usr/bin/env bash
# Dravoni's one entry point: ./dravoni.sh run | test | build
# Each command installs the Debian packages it is missing, configures and
# builds, then does its work.
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${DRAVONI_BUILD_DIR:-build}

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev qt6-translations-l10n
  libsqlite3-dev libplist-dev libssl-dev libblkid-dev fonts-noto-cjk)
# The program asks UDisks2 for everything it does to volumes.
RUN_PACKAGES=(udisks2 dbus ntfs-3g dosfstools exfatprogs e2fsprogs)
# The tests use real file systems on loop devices, a real UDisks2, an X server
# for screenshots and a browser to render the exported history.
TEST_PACKAGES=(util-linux fdisk udev mtools xvfb xauth sqlite3 coreutils chromium firefox-esr)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq >/dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

build() {
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}

case "${1:-}" in
  run)
    shift
    ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
    build
    exec "$BUILD_DIR/bin/dravoni" "$@"
    ;;
  test)
    shift
    ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build
    cd "$BUILD_DIR"
    exec ctest --output-on-failure -j "$(nproc)" "$@"
    ;;
  build)
    ensure_packages "${BUILD_PACKAGES[@]}"
    build
    ;;
  *)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
