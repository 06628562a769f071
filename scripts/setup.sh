#!/usr/bin/env bash
# Installs what Nuvrel needs on Debian 12, then configures and builds one tree:
#   scripts/setup.sh release   build-release: the program as a user runs it (Release)
#   scripts/setup.sh test      build: the tests, under AddressSanitizer + UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-test}

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  libblkid-dev libssl-dev libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev help2man bash-completion
  qt6-base-dev fonts-dejavu-core fonts-noto-cjk python3 librsvg2-bin
  dpkg-dev lintian appstream desktop-file-utils
  dosfstools mtools ntfs-3g exfatprogs exfat-fuse e2fsprogs fdisk fuse3 libfuse3-dev gddrescue attr sleuthkit
  imagemagick libimage-exiftool-perl libjpeg-turbo-progs ffmpeg zip sqlite3 ghostscript testdisk
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  log="${TMPDIR:-/tmp}/nuvrel-setup-apt.log"
  echo "Installing ${#missing[@]} Debian packages (apt-get's log: $log) ..."
  # Another install may hold the package manager's lock: wait for it.
  if ! { $sudo apt-get -o DPkg::Lock::Timeout=600 update &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y "${missing[@]}"; } \
    >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "apt-get failed; the whole log is in $log" >&2
    exit 1
  fi
fi

case "$kind" in
  release)
    source scripts/release-flags.sh
    tree=build-release flags=("${release_flags[@]}")
    ;;
  test) tree=build flags=(-DNUVREL_SANITIZE=ON -DNUVREL_TEST_HOOKS=ON) ;;
  *)
    echo "usage: scripts/setup.sh [release|test]" >&2
    exit 2
    ;;
esac
if [ ! -f "$tree/build.ninja" ]; then
  cmake -S . -B "$tree" -G Ninja "${flags[@]}" >/dev/null
fi
ninja -C "$tree"
