#!/usr/bin/env bash
# Installs the Debian packages the build, tests and tools need, and only those that are missing.
# With --vm, also what the kernel tests (Scripts/dev vm-test) boot with: qemu, a static busybox
# for the guest, and cpio to pack its initramfs. With --vm-systemd, what the systemd virtual machine
# (Scripts/dev vm-test-systemd) needs: qemu, mmdebstrap to make its Debian root, and e2fsprogs to
# turn that into a disk image without loop mounts.
set -euo pipefail

packages=(
  make
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  rapidjson-dev libcli11-dev libasio-dev
  systemtap-sdt-dev libevdev-dev libudev-dev libjs-dygraphs libcpp-httplib-dev libsystemd-dev dbus-daemon
  systemd
  chromium
  help2man
  parallel
  clang libclang-rt-14-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-pandas
)
for set in "$@"; do
  case "$set" in
    --vm) packages+=(qemu-system-x86 busybox-static cpio) ;;
    --vm-systemd) packages+=(qemu-system-x86 mmdebstrap e2fsprogs) ;;
    *) echo "usage: Scripts/install-deps.sh [--vm] [--vm-systemd]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  echo "error: missing packages and not root; run: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
