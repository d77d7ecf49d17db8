#!/usr/bin/env bash
# Dravoni's one entry point: ./dravoni.sh run | test | build | lint
# Each command installs the Debian packages it is missing, configures and
# builds, then does its work.
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${DRAVONI_BUILD_DIR:-build}
SANITIZE_DIR=${DRAVONI_SANITIZE_DIR:-build-asan}
ODR_DIR=${DRAVONI_ODR_DIR:-build-odr}
# The checks of the code's habits, pinned to one version: another release
# reports and formats differently. ./dravoni.sh lint runs clang-tidy over
# what the build compiles; the layout is .clang-format's.
LINT_PACKAGES=(clang-tidy-14 clang-format-14 python3)

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev qt6-translations-l10n
  libsqlite3-dev libplist-dev libssl-dev libblkid-dev xfslibs-dev zlib1g-dev fonts-noto-cjk fonts-noto-cjk-extra
  librsvg2-bin dpkg-dev file)
# The program asks UDisks2 for everything it does to volumes.
# The uninstaller asks for administrator rights through polkit (pkexec).
RUN_PACKAGES=(udisks2 dbus ntfs-3g dosfstools exfatprogs e2fsprogs polkitd pkexec qt6-qpa-plugins
  fonts-noto-cjk-extra)
# The tests use real file systems on loop devices, a real UDisks2, an X server
# with a window manager for screenshots and a browser to render the exported
# history; Btrfs and XFS for the storage warnings, and Debian's checkers for the package;
# pip, setuptools and wheel for the uninstaller's test of a tool a user installed with pip;
# cryptsetup for the crypto-erase, QEMU and a static busybox for the device paths in a guest;
# jq, OpenSSL and poppler's tools to check the signed certificates as a reader would; the
# desktop's own tools for the copies it makes of a file (thumbnails, GTK's recent list, the
# trash, tracker3's index on a session bus of the test's own).
TEST_PACKAGES=(util-linux fdisk udev mtools xvfb xauth openbox sqlite3 coreutils chromium python3
  btrfs-progs xfsprogs lintian desktop-file-utils appstream firefox-esr imagemagick xdotool
  python3-pip python3-setuptools python3-wheel cryptsetup-bin qemu-system-x86 busybox-static
  jq openssl poppler-utils python3-gi gir1.2-gtk-3.0 libgdk-pixbuf2.0-bin libglib2.0-bin dbus-daemon
  tracker tracker-miner-fs ansible-core python3-jsonschema)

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

# configure DIR [CMAKE OPTIONS...]: a new folder is made RelWithDebInfo; the
# options given are set every time (an existing folder keeps its others).
configure() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  elif [ $# -gt 0 ]; then
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}

# build DIR [CMAKE OPTIONS...]
build() {
  configure "$@"
  cmake --build "$1" -j "$(nproc)"
}

# The one-definition-rule check: a Debug build of the programs, linked with
# link-time optimisation so that two types of one name fail the link, then
# the command line run once. Only the programs, not the tests: it stays a
# few minutes on a small machine.
odr_check() {
  configure "$ODR_DIR" -DCMAKE_BUILD_TYPE=Debug -DDRAVONI_ODR_CHECK=ON -DDRAVONI_WERROR=ON -DBUILD_TESTING=OFF
  cmake --build "$ODR_DIR" -j "$(nproc)" --target dravoni dravoni-cli dravoni-diskutil
  local cli="$ODR_DIR/bin/dravoni-cli" status
  "$cli" --version
  # Without UDisks2 the listing may fail with a message; a crash is a signal.
  status=0
  "$cli" volumes >/dev/null || status=$?
  if [ "$status" -ge 128 ]; then
    echo "dravoni-cli volumes (Debug) was killed by signal $((status - 128))" >&2
    exit 1
  fi
}

# The sources of src/ and tools/ that the build in DIR compiles, each once,
# NUL-separated: a file no target compiles has no flags to be read with.
compiled_sources() {
  python3 - "$1" "$PWD" <<'PY'
import json, os, sys
build, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.split(os.sep)[0] in ("src", "tools") and path not in seen:
        seen.add(path)
        sys.stdout.write(path + "\0")
PY
}

# clang-tidy with the checks of .clang-tidy; a finding fails it. Its count of
# the warnings it hid (those outside our headers) is left out of the log.
lint() {
  compiled_sources "$1" | xargs -0 -P "$(nproc)" -n 4 clang-tidy-14 -p "$1" --quiet \
    2> >(grep -Ev '^[0-9]+ warnings? generated\.$' >&2)
}

# Every C++ file laid out as .clang-format says; one that differs fails it,
# with the lines that differ.
format_check() {
  git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' | xargs -0 clang-format-14 --dry-run --Werror
}

# Tests the sanitizer stage leaves out (see "test" below).
# The guest test boots the plain build's dravoni-cli under QEMU; once is enough.
SANITIZE_EXCLUDED='^(tst_package|purge_guest)$'

# The build targets of the unit and system test programs of the sanitizer
# build, one per line: every such test that is a program of the build (a
# test program's target has the test's name).
sanitized_test_targets() {
  local targets
  targets=$(cmake --build "$SANITIZE_DIR" --target help | sed -n 's/^\([A-Za-z0-9_.-]*\): phony$/\1/p')
  (cd "$SANITIZE_DIR" && ctest -N -L 'unit|system' -E "$SANITIZE_EXCLUDED") |
    sed -n 's/^ *Test *#[0-9]*: //p' | grep -Fxf <(echo "$targets")
}

case "${1:-}" in
  run)
    shift
    ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
    build "$BUILD_DIR"
    exec "$BUILD_DIR/bin/dravoni" "$@"
    ;;
  test)
    shift
    ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${LINT_PACKAGES[@]}"
    format_check
    build "$BUILD_DIR" -DDRAVONI_WERROR=ON
    lint "$BUILD_DIR"
    odr_check
    # No test is run twice: one that fails now and then hides a race, in the
    # test or in the program. Tests that share loop devices, UDisks2, dpkg or
    # a browser's user take turns through CTest's resource locks instead.
    (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" "$@")
    # The same unit and system tests once more with AddressSanitizer and
    # UndefinedBehaviorSanitizer: a memory fault in code that walks and
    # deletes must fail the run, not wait for a user to meet it. Only their
    # programs are built (each builds the tools it runs first); the package
    # test, which needs the whole build, checked the package above already.
    configure "$SANITIZE_DIR" -DDRAVONI_SANITIZE=ON
    targets=$(sanitized_test_targets)
    cmake --build "$SANITIZE_DIR" -j "$(nproc)" --target $targets
    (cd "$SANITIZE_DIR" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j "$(nproc)" -L 'unit|system' -E "$SANITIZE_EXCLUDED" "$@")
    ;;
  build)
    ensure_packages "${BUILD_PACKAGES[@]}"
    build "$BUILD_DIR"
    ;;
  lint)
    # The layout, then clang-tidy over every source of src/ and tools/,
    # compiled as the build compiles it; a finding fails the run.
    ensure_packages "${BUILD_PACKAGES[@]}" "${LINT_PACKAGES[@]}"
    format_check
    build "$BUILD_DIR"
    lint "$BUILD_DIR"
    ;;
  *)
    echo "usage: $0 run|test|build|lint" >&2
    exit 2
    ;;
esac
