#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for the
# given number of seconds (default 600) from its seed corpus. New inputs go to
# a scratch folder; a crash leaves its input in build-fuzz/artifacts.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNUVREL_FUZZ=ON -DNUVREL_TESTS=OFF -DNUVREL_BENCH=OFF
fi
ninja -C build-fuzz fat_fuzz exfat_fuzz exfat_dir_fuzz ntfs_fuzz ntfs_record_fuzz lznt1_fuzz carve_fuzz
mkdir -p build-fuzz/artifacts
for target in fat exfat exfat_dir ntfs ntfs_record lznt1 carve; do
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "build-fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4194304 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/" "$work" "fuzz/corpus/$target" 2>&1 | tail -n 12
  rm -rf "$work"
  trap - EXIT
done
