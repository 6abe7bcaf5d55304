#!/usr/bin/env bash
# Installs the Debian packages the build, tests and tools need, and only those that are missing.
# With --vm, also what the kernel tests (Scripts/dev vm-test) boot with: qemu, a static busybox
# for the guest, and cpio to pack its initramfs.
set -euo pipefail

packages=(
  make
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  rapidjson-dev libcli11-dev libasio-dev
  systemtap-sdt-dev libevdev-dev libudev-dev libjs-dygraphs libcpp-httplib-dev
  systemd
  chromium
  help2man
  parallel
  clang libclang-rt-14-dev
  pybind11-dev python3-dev python3-numpy python3-pytest
)
if [ "${1:-}" = --vm ]; then
  packages+=(qemu-system-x86 busybox-static cpio)
fi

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
