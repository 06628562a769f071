#!/usr/bin/env bash
# Installs what Nuvrel needs on Debian 12, configures and builds it.
#   scripts/setup.sh            build tree ./build (AddressSanitizer + UBSan on)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  libblkid-dev libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev help2man bash-completion
  dosfstools mtools ntfs-3g e2fsprogs fuse3 attr sleuthkit
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Another install may hold the package manager's lock: wait for it.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
fi

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DNUVREL_SANITIZE=ON
fi
ninja -C build
