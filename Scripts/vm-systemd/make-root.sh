#!/usr/bin/env bash
# Makes the root of the systemd virtual machine from Debian 12's packages with mmdebstrap: systemd
# as init, udev, the system bus, polkit, the kernel given (with an initramfs that can mount the
# root from a virtio disk) and the packages given, and a unit that runs the checks on the second
# disk once the system is up and then powers the machine off. Writes OUT_DIR/root.img (ext4, made
# without loop mounts), OUT_DIR/vmlinuz and OUT_DIR/initrd.img. Needs root (mmdebstrap chroots).
#
# Usage: Scripts/vm-systemd/make-root.sh OUT_DIR PACKAGE...
# Scripts/vm-systemd/run.sh keeps the result, keyed by this file and the packages.
set -euo pipefail

base_packages=(systemd systemd-sysv udev dbus polkitd kmod)

# --- Hooks, run by mmdebstrap with the root's directory.
if [ "${1:-}" = essential-hook ]; then
    # Before the kernel is installed: its initramfs needs only what mounts the root disk.
    root=$2
    mkdir -p "$root/etc/initramfs-tools/conf.d" "$root/etc/initramfs-tools/hooks"
    echo MODULES=list > "$root/etc/initramfs-tools/conf.d/vm.conf"
    cat > "$root/etc/initramfs-tools/hooks/vm-root-disk" <<'HOOK'
#!/bin/sh
[ "$1" = prereqs ] && exit 0
. /usr/share/initramfs-tools/hook-functions
manual_add_modules virtio_pci virtio_blk ext4
HOOK
    chmod 755 "$root/etc/initramfs-tools/hooks/vm-root-disk"
    exit 0
fi
if [ "${1:-}" = customize-hook ]; then
    root=$2
    echo zelto-vm > "$root/etc/hostname"
    echo '/dev/vda / ext4 rw 0 1' > "$root/etc/fstab"
    chroot "$root" systemd-machine-id-setup > /dev/null
    # Nothing logs in, nothing is updated or scrubbed, and the modules the kernel tests do not use
    # stay out: under software emulation each costs seconds of boot.
    chroot "$root" systemctl mask --quiet getty@tty1.service serial-getty@ttyS0.service \
        apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer fstrim.timer e2scrub_all.timer \
        e2scrub_reap.service systemd-pstore.service \
        modprobe@drm.service modprobe@efi_pstore.service modprobe@fuse.service modprobe@loop.service \
        modprobe@dm_mod.service modprobe@configfs.service
    cat > "$root/usr/local/sbin/zelto-vm-test" <<'RUNNER'
#!/bin/sh
# The checks come on the second disk; each run brings its own.
mkdir -p /run/zelto-vm
mount -o ro /dev/vdb /run/zelto-vm || { echo "VM-TEST-FAIL: no test disk"; exit 1; }
exec /run/zelto-vm/guest-test.sh
RUNNER
    chmod 755 "$root/usr/local/sbin/zelto-vm-test"
    cat > "$root/etc/systemd/system/zelto-vm-test.service" <<'UNIT'
[Unit]
Description=The checks on the test disk, once the system is up
After=multi-user.target
SuccessAction=poweroff-force
FailureAction=poweroff-force

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/zelto-vm-test
StandardOutput=tty
StandardError=tty
TTYPath=/dev/ttyS0

[Install]
WantedBy=multi-user.target
UNIT
    chroot "$root" systemctl enable --quiet zelto-vm-test.service
    exit 0
fi

out=${1:?usage: Scripts/vm-systemd/make-root.sh OUT_DIR PACKAGE...}
shift
self=$(realpath "$0")
work=$out/tree
rm -rf "$work"
mkdir -p "$out"

packages=$(printf '%s,' "${base_packages[@]}" "$@")
mmdebstrap --quiet --variant=apt --mode=root --format=directory --include="${packages%,}" \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    --essential-hook="\"$self\" essential-hook \"\$1\"" --customize-hook="\"$self\" customize-hook \"\$1\"" \
    bookworm "$work"

cp "$work"/boot/vmlinuz-* "$out/vmlinuz"
cp "$work"/boot/initrd.img-* "$out/initrd.img"
# Room for what the guest writes; the file stays sparse.
size_mb=$(($(du -sm "$work" | cut -f1) + 1024))
mkfs.ext4 -q -F -L zelto-vm-root -d "$work" "$out/root.img" "${size_mb}M"
rm -rf "$work"
