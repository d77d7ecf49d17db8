#!/usr/bin/env bash
# Starts the system bus, udev and UDisks2 for the volume system tests when they
# are not running (a desktop already has them), and stops afterwards only what
# this script started. Usage: udisks-services.sh start|stop STATE_DIR
set -u
action=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"

bus_up() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1
}
udisks_up() {
  dbus-send --system --print-reply --dest=org.freedesktop.UDisks2 /org/freedesktop/UDisks2/Manager \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.UDisks2.Manager string:Version >/dev/null 2>&1
}
wait_for() {
  for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done
  return 1
}
# Ends a process and waits until it is gone (SIGKILL after five seconds), so
# that a start right after the stop cannot still meet it: a dying bus that
# answers once more would make the next start believe the services are up.
end_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
}
end_all() {
  local pid
  for pid in $(pgrep -x "$1"); do end_process "$pid"; done
}
udevd_bin() {
  for p in /lib/systemd/systemd-udevd /usr/lib/systemd/systemd-udevd; do
    [ -x "$p" ] && { echo "$p"; return; }
  done
  command -v systemd-udevd
}

case "$action" in
start)
  # The daemons outlive this script: none may keep a descriptor it was
  # handed (a lock the caller holds while the tests run would then stay
  # held by the bus, and the next run waiting for it would wait forever).
  for fd in /proc/$$/fd/*; do
    fd=${fd##*/}
    [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-"
  done
  : >"$state/started"
  if ! bus_up; then
    # Without a bus no UDisks2 serves anyone; one left from an earlier run
    # would keep stale state and compete with the one the new bus starts.
    pkill -x udisksd 2>/dev/null && sleep 0.5
    mkdir -p /run/dbus
    rm -f /run/dbus/pid
    dbus-daemon --system --fork --print-pid >"$state/dbus.pid" || exit 1
    echo dbus >>"$state/started"
    wait_for bus_up || { echo "system bus did not come up" >&2; exit 1; }
  fi
  if ! pgrep -x systemd-udevd >/dev/null; then
    "$(udevd_bin)" --daemon || exit 1
    echo udevd >>"$state/started"
    udevadm trigger --action=add >/dev/null 2>&1
    udevadm settle --timeout=10 >/dev/null 2>&1
  fi
  if ! udisks_up; then
    /usr/libexec/udisks2/udisksd --no-debug >"$state/udisksd.log" 2>&1 &
    echo $! >"$state/udisksd.pid"
    echo udisksd >>"$state/started"
    wait_for udisks_up || { echo "udisksd did not come up" >&2; exit 1; }
  fi
  ;;
stop)
  # Loop devices a test program left attached, each with its image: only a
  # device still backed by that image is ours to detach.
  if [ -f "$state/loops" ]; then
    while IFS=$'\t' read -r loop image; do
      name=${loop#/dev/}
      backing=$(cat "/sys/block/$name/loop/backing_file" 2>/dev/null)
      [ -n "$backing" ] && [ "$backing" = "$image" ] || continue
      awk -v dev="$loop" '$0 ~ (" - [^ ]+ " dev "(p[0-9]+)? ") { print $5 }' /proc/self/mountinfo |
        while read -r mp; do umount -l "$(printf '%b' "$mp")"; done
      losetup -d "$loop"
    done <"$state/loops"
    rm -f "$state/loops"
  fi
  [ -f "$state/started" ] || exit 0
  if grep -qx udisksd "$state/started"; then
    end_process "$(cat "$state/udisksd.pid")"
  fi
  if grep -qx dbus "$state/started"; then
    # The bus we started also started UDisks2 and polkitd on first use (bus
    # activation); those daemons are ours too and would outlive their bus.
    end_all udisksd
    end_all polkitd
  fi
  if grep -qx udevd "$state/started"; then
    udevadm control --exit >/dev/null 2>&1
    for _ in $(seq 1 50); do pgrep -x systemd-udevd >/dev/null || break; sleep 0.1; done
    end_all systemd-udevd
  fi
  if grep -qx dbus "$state/started"; then
    end_process "$(cat "$state/dbus.pid")"
    rm -f /run/dbus/pid
  fi
  rm -f "$state/started"
  ;;
esac
exit 0
