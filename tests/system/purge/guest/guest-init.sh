#!/bin/busybox sh
# The guest's first and only program: load the disks' drivers, run the
# device commands, print each one's exit status and JSON, power off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /mods/order); do insmod "/mods/$m" || echo "@@INSMOD-FAILED $m"; done
# The drivers probe their controllers in the background; the nodes appear when they are ready.
n=0
while [ ! -b /dev/nvme0n1 ] || [ ! -b /dev/sda ]; do
  n=$((n + 1))
  [ $n -gt 300 ] && break
  sleep 0.1
done
export HOME=/root XDG_DATA_HOME=/root/.local/share XDG_CONFIG_HOME=/root/.config XDG_RUNTIME_DIR=/tmp
run() {
  name=$1; shift
  /bin/dravoni-cli "$@" >/tmp/out 2>/tmp/err
  echo "@@RC $name $?"
  # The result object is the last line; progress lines come before it.
  echo "@@JSON $name $(tail -n 1 /tmp/out)"
}
run nvme-info device info /dev/nvme0n1 --json
run sata-info device info /dev/sda --json
run nvme-crypto purge /dev/nvme0n1 --method nvme-format-crypto --yes --json
run sata-secure-erase purge /dev/sda --method ata-secure-erase --yes --json
run nvme-missing purge /dev/nvme0n9 --method nvme-format --yes --json
run nvme-format purge /dev/nvme0n1 --method nvme-format --yes --json
sync
echo "@@DONE"
poweroff -f
