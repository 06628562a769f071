#!/usr/bin/env bash
# Sets up and builds Nuvrel, then runs every test (AddressSanitizer + UBSan build),
# the format and clang-tidy checks, a short run of each fuzzer, and builds and
# checks the Debian package (from the Release tree; it is not installed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/check-format.sh
scripts/tidy.sh build
scripts/make-samples.sh
ctest --test-dir build --output-on-failure -j2
scripts/fuzz.sh 20
scripts/check-package.sh
