#!/usr/bin/env bash
# Boots a Debian 12 system under qemu (systemd, udev, the system bus, polkit, Debian's 6.1 kernel),
# installs the package in it with apt, and runs Scripts/vm-systemd/guest-test.sh there once the
# system is up: the path a user's machine takes, from the udev rule to the service's recording.
# Exits 0 when the guest reports VM-TEST-PASS; otherwise prints the guest's console and exits 1.
#
# Usage: Scripts/vm-systemd/run.sh BUILD_DIR PACKAGE.deb
#   BUILD_DIR: a default build, for the session it plays and the evdev key reader
# Environment: VM_ACCEL=auto|kvm|tcg, VM_TIMEOUT=seconds for the whole guest run (default 900),
#              VM_SYSTEMD_CACHE=where the root is kept (default /var/cache/zelto-touch/vm-systemd).
#
# The root is made once (a few minutes, downloading) and kept outside the build, keyed by
# make-root.sh and the packages in it; every run boots a copy-on-write view of it, so only the
# package and the checks are new each time.
set -euo pipefail
cd "$(dirname "$0")/../.."
. Scripts/vm/qemu.sh
usage="usage: Scripts/vm-systemd/run.sh BUILD_DIR PACKAGE.deb"
build=$(realpath "${1:?$usage}")
deb=$(realpath "${2:?$usage}")
work=$build/vm-systemd
cache=${VM_SYSTEMD_CACHE:-/var/cache/zelto-touch/vm-systemd}
export VM_TIMEOUT=${VM_TIMEOUT:-900}
zelto_touch=$build/Tools/zelto-touch
key_events=$build/Tests/Kernel/zelto-key-events
mkdir -p "$work" "$cache"

# --- The root: the kernel package the kernel tests boot, and what the package and the checks
# need, so that apt installs the package in the guest without a network. A package's
# alternatives are met by the first.
package_needs() {
    dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/ //g' | grep .
}
packages=$( (vm_kernel_package; package_needs "$deb"; echo libevdev2; echo mawk) | sort -u)
key=$( (cat Scripts/vm-systemd/make-root.sh; echo "$packages") | sha256sum | cut -c1-16)
root=$cache/$key
if [ ! -f "$root/ready" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "vm-test-systemd: making the guest's root needs root (once)" >&2; exit 1; }
    exec 9> "$cache/lock"
    flock 9  # another run may be making it
    if [ ! -f "$root/ready" ]; then
        echo "vm-test-systemd: making the guest's root ($(echo $packages))" >&2
        made_at=$SECONDS
        rm -rf "$root.new"
        Scripts/vm-systemd/make-root.sh "$root.new" $packages
        touch "$root.new/ready"
        find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name "$key.new" -exec rm -rf {} +  # older roots
        mv "$root.new" "$root"
        echo "vm-test-systemd: made the root in $((SECONDS - made_at)) s" >&2
    fi
    exec 9>&-
fi

# --- The test disk: the package, the checks, the session to play and the key reader.
disk=$work/disk
rm -rf "$disk"
mkdir -p "$disk"
cp "$deb" "$disk/"
cp Scripts/vm-systemd/guest-test.sh Scripts/vm/check-media-keys.awk "$disk/"
strip --strip-debug -o "$disk/zelto-key-events" "$key_events"
"$zelto_touch" demo --script Scripts/vm/session.txt --record "$disk/session.json" --force > "$work/demo.log" 2>&1 \
    || { cat "$work/demo.log" >&2; exit 1; }
rm -f "$work/disk.img"
mkfs.ext4 -q -L zelto-vm-test -d "$disk" "$work/disk.img" "$(($(du -sm "$disk" | cut -f1) + 16))M"

# --- Boot. The root is opened read-only; the guest's writes go to a temporary overlay.
started_at=$SECONDS
vm_boot "$work/console.log" '^vm-test: booted' 60 -m 1024 -smp 1 -nodefaults -nic none -display none \
    -serial stdio -no-reboot -kernel "$root/vmlinuz" -initrd "$root/initrd.img" \
    -drive "file=$root/root.img,format=raw,if=virtio,snapshot=on" \
    -drive "file=$work/disk.img,format=raw,if=virtio,readonly=on" \
    -append "console=ttyS0 root=/dev/vda rw quiet loglevel=3 nokaslr edd=off panic=-1"

if grep -q '^VM-TEST-PASS' "$work/console.log"; then
    grep '^vm-test:' "$work/console.log"
    echo "vm-test-systemd: passed in $((SECONDS - started_at)) s ($vm_accel)"
else
    cat "$work/console.log"
    echo "vm-test-systemd: FAILED ($vm_accel); console log: $work/console.log" >&2
    exit 1
fi
