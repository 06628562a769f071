#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for the
# given number of seconds (default 600) from its seed corpus, as many at once
# as there are processors, each on one of its own; their last lines are
# printed in order once all have ended. New inputs go to a scratch folder; a
# crash leaves its input in build-fuzz/artifacts and fails the run.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
targets=(fat exfat exfat_dir ntfs ntfs_record lznt1 carve)
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNUVREL_FUZZ=ON -DNUVREL_TESTS=OFF -DNUVREL_BENCH=OFF
fi
ninja -C build-fuzz "${targets[@]/%/_fuzz}"
mkdir -p build-fuzz/artifacts
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# One target's run, its output into its log; its exit status.
fuzz_one() {
  local target=$1 seconds=$2 logs=$3 work status=0
  work=$(mktemp -d)
  "build-fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4194304 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/" "$work" "fuzz/corpus/$target" >"$logs/$target" 2>&1 || status=$?
  rm -rf "$work"
  return $status
}
export -f fuzz_one

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$@"' _ {} "$seconds" "$logs" || status=$?
for target in "${targets[@]}"; do
  echo "-- ${target}_fuzz"
  tail -n 12 "$logs/$target"
done
exit $status
