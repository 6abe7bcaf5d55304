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
build=$(realpath "${1:?usage: Scripts/vm/run.sh BUILD_DIR}")
work=$build/vm
mkdir -p "$work"

zelto_touch=$build/Tools/zelto-touch
key_events=$build/Tests/Kernel/zelto-key-events
feature_report=$build/Tests/Kernel/zelto-feature-report
plugin=$build/Service/ZeltoTouch.so
modules=(hid uhid hid-generic uinput evdev)

# --- The kernel: Debian's current 6.1 image package, unpacked into a cache, never installed.
kernel_image_package() {
    apt-cache depends linux-image-amd64 2>/dev/null \
        | sed -n 's/^ *Depends: \(linux-image-6\.1[^ ]*-amd64\)$/\1/p' | head -1
}
kernel_package=$(kernel_image_package)
if [ -z "$kernel_package" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq  # a fresh machine may have no package lists yet
    kernel_package=$(kernel_image_package)
fi
[ -n "$kernel_package" ] || { echo "vm-test: no linux-image-6.1 package behind linux-image-amd64" >&2; exit 1; }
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

# --- Boot. KVM fails on some machines (qemu aborts, or the guest never starts): a guest that
# has not loaded its modules within kvm_start seconds is given up and booted again under
# software emulation, which always works and takes about ten seconds more to boot. The whole run
# has a hard limit, so that a hung guest fails the job instead of hanging it.
limit=${VM_TIMEOUT:-300}
kvm_start=20
started() { grep -q '^vm-test: modules loaded' "$work/console.log"; }
boot() {
    local accel=$1 start_limit=$2 options=(-accel tcg) qemu waited=0
    [ "$accel" = kvm ] && options=(-accel kvm -cpu host)
    timeout --kill-after=5 "$limit" qemu-system-x86_64 "${options[@]}" -m 512 -smp 1 -nodefaults -nic none \
        -display none -serial stdio -no-reboot -kernel "$kernel_dir/vmlinuz" -initrd "$work/initramfs.cpio.gz" \
        -append "console=ttyS0 quiet loglevel=3 nokaslr edd=off panic=-1" < /dev/null > "$work/console.log" 2>&1 &
    qemu=$!
    until started; do
        if ! kill -0 "$qemu" 2>/dev/null || [ "$waited" -ge "$start_limit" ]; then
            kill "$qemu" 2>/dev/null || true
            wait "$qemu" 2>/dev/null || true
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
    wait "$qemu" 2>/dev/null || true
}
accel=${VM_ACCEL:-auto}
started_at=$SECONDS
if [ "$accel" = auto ]; then
    accel=tcg
    [ -w /dev/kvm ] && boot kvm "$kvm_start" 2>/dev/null && accel=kvm  # qemu may abort: its notice is noise
    if [ "$accel" != kvm ]; then
        echo "vm-test: KVM is not usable here; booting under software emulation" >&2
        boot tcg "$limit" || true
    fi
else
    boot "$accel" "$limit" || true
fi

if grep -q '^VM-TEST-PASS' "$work/console.log"; then
    grep '^vm-test:' "$work/console.log"
    echo "vm-test: passed in $((SECONDS - started_at)) s ($accel)"
else
    cat "$work/console.log"
    echo "vm-test: FAILED ($accel); console log: $work/console.log" >&2
    exit 1
fi
