#!/usr/bin/env bash
# The device paths this host lacks, in a QEMU guest (TCG: no KVM needed):
# Debian's own kernel, unpacked from its package and never installed, boots
# a busybox initramfs holding dravoni-cli and its libraries, with an emulated
# NVMe controller and an AHCI disk. The guest asks both what they can do,
# formats the NVMe namespace with its own command and is refused what the
# devices did not report; the host then reads the raw images: the NVMe one
# holds no marker any more, the SATA one every marker it had.
#
# usage: run-guest.sh BUILD_DIR      exit 0 passed, 1 failed, 77 skipped
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cache=$build/purge-guest
mkdir -p "$cache"
work=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; [ -f "$work/console.log" ] && tail -n 40 "$work/console.log"; exit 1; }

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86 is not installed"
busybox=$(command -v busybox || true)
[ -n "$busybox" ] && file -L "$busybox" | grep -q 'statically linked' || skip "busybox-static is not installed"

# The kernel: the version linux-image-amd64 points at, fetched once into the build folder.
if ! ls "$cache"/kernel/boot/vmlinuz-* >/dev/null 2>&1; then
  image=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$image" ] || skip "apt-cache does not know linux-image-amd64 (no package lists)"
  ( cd "$work" && apt-get download "$image" >/dev/null 2>&1 ) || skip "could not download $image"
  rm -rf "$cache/kernel.new"
  dpkg -x "$work"/"$image"_*.deb "$cache/kernel.new"
  rm -rf "$cache/kernel" && mv "$cache/kernel.new" "$cache/kernel"
fi
vmlinuz=$(ls "$cache"/kernel/boot/vmlinuz-* | head -n 1)
kver=${vmlinuz##*/vmlinuz-}
mods=$cache/kernel/lib/modules/$kver/kernel

# The modules the disks need, each after those it depends on.
declare -A placed=()
order=()
module_file() { # a module's name as "depends=" writes it → its file
  local n=$1 alt=${1//_/-}
  find "$mods" \( -name "$n.ko" -o -name "$alt.ko" -o -name "${n//-/_}.ko" \) -print -quit
}
add_module() {
  local f; f=$(module_file "$1")
  [ -n "$f" ] || fail "module $1 not found in $kver"
  [ -n "${placed[$f]:-}" ] && return
  placed[$f]=1
  local deps; deps=$(grep -a -o 'depends=[a-z0-9_,-]*' "$f" | head -n 1 | cut -d= -f2 | tr ',' ' ')
  for d in $deps; do add_module "$d"; done
  order+=("$f")
}
for m in nvme ahci sd_mod; do add_module "$m"; done

# The initramfs: busybox, the command line with its libraries, the modules, our init.
root=$work/root
mkdir -p "$root"/{bin,lib,lib64,proc,sys,dev,tmp,root,mods}
cp "$busybox" "$root/bin/busybox"
strip -o "$root/bin/dravoni-cli" "$build/bin/dravoni-cli"
ldd "$build/bin/dravoni-cli" | awk '/=> \// {print $3} /^\t\/lib64/ {print $1}' | while read -r lib; do
  cp -L "$lib" "$root/lib/"
done
cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
: > "$root/mods/order"
for f in "${order[@]}"; do
  cp "$f" "$root/mods/"
  echo "${f##*/}" >> "$root/mods/order"
done
cp "$here/guest-init.sh" "$root/init"
chmod +x "$root/init"
( cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1 > "$work/initrd.gz" )

# The disks, each full of a marker the host looks for afterwards.
marker='DRAVONI-GUEST-MARKER-0123456789'
python3 - "$work/nvme.img" "$work/sata.img" "$marker" <<'PY'
import sys
marker = sys.argv[3].encode()
block = (marker * (4096 // len(marker) + 1))[:4096]
for path in sys.argv[1:3]:
    with open(path, "wb") as f:
        for _ in range(64 * 256):  # 64 MiB
            f.write(block)
PY

before=$(grep -a -o "$marker" "$work/sata.img" | wc -l)

timeout 240 qemu-system-x86_64 -machine q35 -accel tcg -cpu max -m 768 -smp 1 \
  -display none -monitor none -serial "file:$work/console.log" -no-reboot \
  -kernel "$vmlinuz" -initrd "$work/initrd.gz" -append "console=ttyS0 quiet panic=-1" \
  -drive file="$work/nvme.img",if=none,id=nv,format=raw \
  -device nvme,serial=DRVGUESTNVME01,drive=nv \
  -drive file="$work/sata.img",if=none,id=sd,format=raw,discard=unmap \
  -device ahci,id=ahci -device ide-hd,drive=sd,bus=ahci.0,serial=DRVGUESTSATA01 \
  || fail "the guest did not finish"

grep -q '^@@DONE' "$work/console.log" || fail "the guest's tests did not run to their end"
python3 "$here/check-guest.py" "$work/console.log" "$work/nvme.img" "$work/sata.img" "$marker" "$before" || fail "see above"
echo "PASS: the guest's device paths"
