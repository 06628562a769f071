#!/usr/bin/env bash
# Sets up and builds Nuvrel, then runs every test (AddressSanitizer + UBSan build),
# the format and clang-tidy checks, a short run of each fuzzer, and builds and
# checks the Debian package (from the Release tree; it is not installed).
# Each step's wall time is printed when it ends ("== tidy: 312 s"), and the
# whole run's at the end, so that the step to make faster next is seen.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

# Runs one step; its wall time is printed whether it passed or failed.
step() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "== $name: $((SECONDS - start)) s"
  return $status
}

step set-up scripts/setup.sh test
step format scripts/check-format.sh
step tidy scripts/tidy.sh build
step samples scripts/make-samples.sh
step tests ctest --test-dir build --output-on-failure -j2
step fuzz scripts/fuzz.sh 20
step package scripts/check-package.sh
echo "== all: $((SECONDS - started)) s"
