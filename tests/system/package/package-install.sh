#!/usr/bin/env bash
# package-install.sh BUILD_DIR: builds dravoni_*.deb from BUILD_DIR, installs it
# with apt-get, runs dravoni-cli and the program offscreen as the unprivileged
# user nobody with a fresh home, removes the package and checks that nothing
# of ours is left outside that home and that the machine's packages are as
# they were. Exits 77 (skipped) where it cannot run without harm.
set -uo pipefail
BUILD=$(cd "$1" && pwd)
NOBODY=65534

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; FAILED=1; }
FAILED=0

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg-query >/dev/null || skip "not a Debian system"
command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
if dpkg-query -W -f='${Status}' dravoni 2>/dev/null | grep -q "ok installed"; then
  skip "a dravoni package is installed on this machine already; it is left alone"
fi

WORK=$(mktemp -d /tmp/dravoni-package-test.XXXXXX)
chmod 755 "$WORK" # the user must reach the home inside it
HOME_DIR=$WORK/home
STAMP=$WORK/stamp
APT=(apt-get -q -y -o DPkg::Lock::Timeout=120 -o Dpkg::Use-Pty=0 --no-install-recommends)

cleanup() {
  if dpkg-query -W -f='${Status}' dravoni 2>/dev/null | grep -q "ok installed\|config-files"; then
    DEBIAN_FRONTEND=noninteractive "${APT[@]}" purge dravoni >/dev/null 2>&1
  fi
  # What our own install brought in for the package goes too, and nothing
  # else: packages a person installed while this ran are theirs to keep.
  if [ -s "$WORK/brought-in" ]; then
    DEBIAN_FRONTEND=noninteractive "${APT[@]}" purge $(cat "$WORK/brought-in") >/dev/null 2>&1
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "== building the package"
mkdir -p "$WORK/pkg"
(cd "$BUILD" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; fail "cpack"; exit 1; }
DEB=$(ls "$WORK"/pkg/dravoni_*_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || { fail "no dravoni_VERSION_ARCH.deb was made"; exit 1; }
ls "$WORK"/pkg/dravoni-dbgsym_*.ddeb >/dev/null 2>&1 || fail "no debug-symbol package was made"
VERSION=$(dpkg-deb -f "$DEB" Version)
# The history it carries is the pristine one built from the schema, whatever
# runs from the build tree wrote into the working copy beside the programs.
mkdir -p "$WORK/unpacked"
dpkg-deb -x "$DEB" "$WORK/unpacked"
cmp -s "$WORK/unpacked/usr/share/dravoni/DataBase.db" "$BUILD/dist/DataBase.db" ||
  fail "the package's DataBase.db is not the empty one built from the schema"
# What the package owns, for the leftover check below.
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$' >"$WORK/owned"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$DEB" "$WORK"/pkg/dravoni-dbgsym_*.ddeb >"$WORK/lintian.log" 2>&1
  ! grep -q '^E: ' "$WORK/lintian.log" || { grep '^E: ' "$WORK/lintian.log"; fail "lintian reports errors"; }
fi

echo "== installing $(basename "$DEB")"
touch "$STAMP"
# apt-get names what the install will bring in before it changes anything;
# only those it installs new (not upgrades) are ours to purge afterwards.
DEBIAN_FRONTEND=noninteractive "${APT[@]}" -s install "$DEB" 2>/dev/null |
  awk '$1 == "Inst" && $3 ~ /^\(/ && $2 != "dravoni" { print $2 }' >"$WORK/brought-in"
DEBIAN_FRONTEND=noninteractive "${APT[@]}" install "$DEB" >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; fail "apt-get install"; exit 1; }

out=$(/usr/bin/dravoni-cli --version) || fail "dravoni-cli --version exited $?"
[ "$out" = "dravoni-cli $VERSION" ] || fail "dravoni-cli --version said '$out', not 'dravoni-cli $VERSION'"
for f in /usr/share/applications/dravoni.desktop /usr/share/metainfo/com.pelnor.dravoni.metainfo.xml \
         /usr/share/polkit-1/actions/org.dravoni.policy /usr/share/icons/hicolor/48x48/apps/dravoni.png \
         /usr/share/icons/hicolor/scalable/apps/dravoni.svg /usr/share/man/man1/dravoni-cli.1.gz \
         /usr/share/man/man1/dravoni-diskutil.1.gz /usr/share/bash-completion/completions/dravoni-cli \
         /usr/share/dravoni/DataBase.db /usr/share/dravoni/DravoniBase.plist; do
  [ -s "$f" ] || fail "$f is not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/dravoni.desktop | grep -v ': hint: ' | grep . && fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net /usr/share/metainfo/com.pelnor.dravoni.metainfo.xml >"$WORK/as.log" 2>&1 ||
    { cat "$WORK/as.log"; fail "appstreamcli validate"; }
fi
for b in /usr/bin/dravoni /usr/bin/dravoni-cli /usr/bin/dravoni-diskutil; do
  file -b "$b" | grep -q "not stripped" && fail "$b is not stripped"
done
# The shipped history is the empty one built from the schema.
if command -v sqlite3 >/dev/null; then
  rows=$(sqlite3 /usr/share/dravoni/DataBase.db "select (select count(*) from TimeBase) + (select count(*) from BaseTable);")
  [ "$rows" = 0 ] || fail "the shipped history database holds $rows rows"
fi

echo "== first start as an unprivileged user"
mkdir -p "$HOME_DIR/run"
chmod 700 "$HOME_DIR/run"
chown -R $NOBODY:$NOBODY "$HOME_DIR"
as_user() {
  (cd "$HOME_DIR" && setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$HOME_DIR" USER=nobody LANG=C.UTF-8 XDG_RUNTIME_DIR="$HOME_DIR/run" \
    QT_QPA_PLATFORM=offscreen "$@")
}
out=$(as_user /usr/bin/dravoni-cli history 2>&1)
[ "$out" = "No erasure runs recorded." ] || fail "dravoni-cli history on a fresh home said: $out"
# The window never ends by itself: still running after a few seconds is a start.
as_user timeout -s TERM 8 /usr/bin/dravoni >"$WORK/program.log" 2>&1
status=$?
[ $status -eq 124 ] || { cat "$WORK/program.log"; fail "the program ended with status $status within 8 s"; }
seeded=$HOME_DIR/.local/share/dravoni
for f in DravoniBase.plist DataBase.db; do
  [ -s "$seeded/$f" ] || { fail "first start did not seed $seeded/$f"; continue; }
  [ "$(stat -c %u:%a "$seeded/$f")" = "$NOBODY:600" ] || fail "$seeded/$f is $(stat -c %U:%a "$seeded/$f"), not the user's own 600"
done
# A PDF certificate is set by the typesetter module, which the installed
# dravoni-cli loads from beside itself only when it draws one.
echo secret >"$HOME_DIR/victim.txt"
chown $NOBODY:$NOBODY "$HOME_DIR/victim.txt"
as_user /usr/bin/dravoni-cli erase "$HOME_DIR/victim.txt" >"$WORK/erase.log" 2>&1 || { cat "$WORK/erase.log"; fail "dravoni-cli erase"; }
key=$(as_user /usr/bin/dravoni-cli history 2>/dev/null | head -1)
as_user /usr/bin/dravoni-cli history export "$key" "$HOME_DIR/run.pdf" >"$WORK/export.log" 2>&1 ||
  { cat "$WORK/export.log"; fail "dravoni-cli history export of a PDF"; }
[ "$(head -c 5 "$HOME_DIR/run.pdf")" = "%PDF-" ] || fail "the exported certificate is no PDF"
as_user /usr/bin/dravoni-cli report verify "$HOME_DIR/run.pdf" >"$WORK/verify.log" 2>&1 ||
  { cat "$WORK/verify.log"; fail "dravoni-cli report verify of the exported PDF"; }

echo "== removing the package"
DEBIAN_FRONTEND=noninteractive "${APT[@]}" purge dravoni >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; fail "apt-get purge"; }
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # Shared folders such as /usr/share/icons stay; anything that is ours goes.
  case $path in *dravoni*|*pelnor*) fail "$path is left after removal" ;; esac
done <"$WORK/owned"
# Anything else named after us that appeared since the install, outside the
# user's home: caches, sockets, state the package or the program left behind.
left=$(find /usr /etc /var /opt /run /tmp -xdev \( -path "$WORK" -o -path /var/lib/dpkg -o -path /var/cache/apt -o -path /var/log \) -prune \
       -o \( -iname '*dravoni*' -o -iname '*pelnor*' \) -newer "$STAMP" -print 2>/dev/null |
  grep -v '^/tmp/dravoni-test-') # the isolated homes of test programs running beside this one
left=$(printf '%s\n' "$left" | grep -v '^$' | while read -r p; do
  # Other test programs of this tree run at the same time as root; what the
  # unprivileged user or the package made is ours.
  [ "$(stat -c %u "$p" 2>/dev/null)" = "$NOBODY" ] || dpkg -S "$p" >/dev/null 2>&1 || grep -qx "$p" "$WORK/owned" && echo "$p"
done)
[ -z "$left" ] || fail "left outside the home: $left"
find /tmp /var/tmp /run -xdev -user $NOBODY -newer "$STAMP" -print 2>/dev/null | grep -v "^$WORK" >"$WORK/nobody-files"
[ ! -s "$WORK/nobody-files" ] || echo "note: files of nobody made meanwhile (may be other tests'): $(head -5 "$WORK/nobody-files")"

if [ $FAILED -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $FAILED
