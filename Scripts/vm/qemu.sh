# What the virtual machine jobs share (Scripts/vm/run.sh, Scripts/vm-systemd/run.sh): the Debian
# kernel package they boot, and booting under KVM with software emulation as the fallback, within
# a hard time limit. Sourced, not run.

# The linux-image-6.1 package behind linux-image-amd64 in this machine's package lists.
vm_kernel_package() {
    local package
    package=$(vm_kernel_package_listed)
    if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq  # a fresh machine may have no package lists yet
        package=$(vm_kernel_package_listed)
    fi
    [ -n "$package" ] || { echo "vm: no linux-image-6.1 package behind linux-image-amd64" >&2; return 1; }
    echo "$package"
}

vm_kernel_package_listed() {
    apt-cache depends linux-image-amd64 2>/dev/null \
        | sed -n 's/^ *Depends: \(linux-image-6\.1[^ ]*-amd64\)$/\1/p' | head -1
}

# vm_boot CONSOLE_LOG STARTED_PATTERN KVM_START_SECONDS QEMU_ARGUMENTS...
# Boots qemu-system-x86_64 with the arguments, its serial console going to CONSOLE_LOG, and sets
# vm_accel to kvm or tcg, whichever ran. KVM fails on some machines (qemu aborts, or the guest never
# starts): a guest whose console shows no line matching STARTED_PATTERN (grep -E) within
# KVM_START_SECONDS is given up and booted again under software emulation, which always works.
# VM_ACCEL=kvm|tcg forces one. The whole run is limited to VM_TIMEOUT seconds (default 300), so
# that a hung guest fails the job instead of hanging it. Whether the guest passed is for the
# caller to read from the console.
vm_boot() {
    local console=$1 started=$2 kvm_start=$3
    shift 3
    vm_accel=${VM_ACCEL:-auto}
    if [ "$vm_accel" = auto ]; then
        vm_accel=tcg
        # qemu may abort on a KVM it cannot use: its notice is noise
        [ -w /dev/kvm ] && vm_boot_with kvm "$kvm_start" "$console" "$started" "$@" 2>/dev/null && vm_accel=kvm
        if [ "$vm_accel" != kvm ]; then
            echo "vm: KVM is not usable here; booting under software emulation" >&2
            vm_boot_with tcg "${VM_TIMEOUT:-300}" "$console" "$started" "$@" || true
        fi
    else
        vm_boot_with "$vm_accel" "${VM_TIMEOUT:-300}" "$console" "$started" "$@" || true
    fi
}

vm_boot_with() {
    local accel=$1 start_limit=$2 console=$3 started=$4 options=(-accel tcg) qemu waited=0
    shift 4
    [ "$accel" = kvm ] && options=(-accel kvm -cpu host)
    # Emptied first: the redirection below may come after the first look, which must not find the
    # line a previous boot left.
    : > "$console"
    timeout --kill-after=5 "${VM_TIMEOUT:-300}" qemu-system-x86_64 "${options[@]}" "$@" \
        < /dev/null > "$console" 2>&1 &
    qemu=$!
    until grep -qE "$started" "$console"; do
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
