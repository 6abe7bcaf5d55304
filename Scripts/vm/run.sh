#!/usr/bin/env bash
# Boots Debian's own kernel under qemu with a small initramfs (busybox, the kernel modules for
# uhid, hidraw, uinput and evdev, and the built zelto-touch with the plug-in and every shared
# library they load) and runs Scripts/vm/guest-test.sh in it as init. Exits 0 when the guest
# reports VM-TEST-PASS; otherwise prints the guest's console and exits 1.
#
# Usage: Scripts/vm/run.sh BUILD_DIR
# Environment: VM_ACCEL=auto|kvm|tcg (auto tries KVM, falls back to software emulation),
#              VM_TIMEOUT=seconds for the whole guest run (default 300).
set -euo pipefail
cd "$(dirname "$0")/../.."
. Scripts/vm/qemu.sh
build=$(realpath "${1:?usage: Scripts/vm/run.sh BUILD_DIR}")
work=$build/vm
mkdir -p "$work"

zelto_touch=$build/Tools/zelto-touch
key_events=$build/Tests/Kernel/zelto-key-events
feature_report=$build/Tests/Kernel/zelto-feature-report
plugin=$build/Service/ZeltoTouch.so
modules=(hid uhid hid-generic uinput evdev)

# --- The kernel: Debian's current 6.1 image package, unpacked into a cache, never installed.
kernel_package=$(vm_kernel_package)
kernel_dir=$work/kernel/$kernel_package
if [ ! -f "$kernel_dir/ready" ]; then
    echo "vm-test: fetching $kernel_package" >&2
    rm -rf "$kernel_dir" "$work/kernel/unpack"
    mkdir -p "$kernel_dir/modules" "$work/kernel/unpack"
    (cd "$work/kernel/unpack" && apt-get download -qq "$kernel_package")
    dpkg-deb -x "$work/kernel/unpack/$kernel_package"_*.deb "$work/kernel/unpack/root"
    cp "$work/kernel/unpack/root/boot/vmlinuz-"* "$kernel_dir/vmlinuz"

    # Each module after the ones it depends on (the .modinfo "depends=" list), decompressed.
    tree=$(echo "$work/kernel/unpack/root/lib/modules/"*)
    find_module() { find "$tree" -name "$1.ko" -o -name "$1.ko.xz" -o -name "$1.ko.zst" | head -1; }
    add_module() {
        local name=${1//_/-} file dependency
        grep -qx "$name.ko" "$kernel_dir/modules/order" 2>/dev/null && return
        file=$(find_module "$name")
        [ -n "$file" ] || file=$(find_module "${name//-/_}")
        [ -n "$file" ] || { echo "vm-test: module $name is not in $kernel_package" >&2; exit 1; }
        case "$file" in
        *.xz) xz -dc "$file" > "$kernel_dir/modules/$name.ko" ;;
        *.zst) zstd -qdc "$file" > "$kernel_dir/modules/$name.ko" ;;
        *) cp "$file" "$kernel_dir/modules/$name.ko" ;;
        esac
        for dependency in $(tr '\0' '\n' < "$kernel_dir/modules/$name.ko" | sed -n 's/^depends=//p' | tr ',' ' '); do
            add_module "$dependency"
        done
        echo "$name.ko" >> "$kernel_dir/modules/order"
    }
    for module in "${modules[@]}"; do add_module "$module"; done
    rm -rf "$work/kernel/unpack"
    touch "$kernel_dir/ready"
fi

# --- The session to play: a recording made on the simulated sensor with this build.
recording=$work/session.json
"$zelto_touch" demo --script Scripts/vm/session.txt --record "$recording" --force > "$work/demo.log" 2>&1 \
    || { cat "$work/demo.log" >&2; exit 1; }

# --- The initramfs. Binaries and libraries keep their absolute paths, so that RUNPATHs and the
# plug-in's place beside zelto-touch hold as they do here; debug information is left out.
root=$work/initramfs
rm -rf "$root"
mkdir -p "$root/bin" "$root/etc" "$root/modules"
cp /bin/busybox "$root/bin/busybox"
cp "$kernel_dir/modules/"* "$root/modules/"
cp Scripts/vm/guest-test.sh "$root/init"
cp Scripts/vm/check-media-keys.awk "$root/check-media-keys.awk"
cp Scripts/vm/round-trip.awk "$root/round-trip.awk"
cp "$recording" "$root/session.json"
add_file() {
    mkdir -p "$root$(dirname "$1")"
    case "$1" in
    *.so*|"$zelto_touch"|"$key_events"|"$feature_report") strip --strip-debug -o "$root$1" "$1" ;;
    *) cp -L "$1" "$root$1" ;;
    esac
}
for binary in "$zelto_touch" "$key_events" "$feature_report" "$plugin"; do
    add_file "$binary"
    ldd "$binary" | grep -o '/[^ ]*' | while read -r library; do
        [ -e "$root$library" ] || add_file "$(realpath -s "$library")"
    done
done
cat > "$root/vm-test.env" <<ENV
ZT=$zelto_touch
KEY_EVENTS=$key_events
FEATURE_REPORT=$feature_report
RECORDING=/session.json
ENV
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.cpio.gz"

# --- Boot, KVM first (a guest that has not loaded its modules within 20 s is booted again under
# software emulation, which takes about ten seconds more).
started_at=$SECONDS
vm_boot "$work/console.log" '^vm-test: modules loaded' 20 -m 512 -smp 1 -nodefaults -nic none -display none \
    -serial stdio -no-reboot -kernel "$kernel_dir/vmlinuz" -initrd "$work/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet loglevel=3 nokaslr edd=off panic=-1"

if grep -q '^VM-TEST-PASS' "$work/console.log"; then
    grep '^vm-test:' "$work/console.log"
    echo "vm-test: passed in $((SECONDS - started_at)) s ($vm_accel)"
else
    cat "$work/console.log"
    echo "vm-test: FAILED ($vm_accel); console log: $work/console.log" >&2
    exit 1
fi
