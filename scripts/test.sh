#!/usr/bin/env bash
# Sets up and builds Nuvrel, then runs every test (AddressSanitizer + UBSan build),
# the format and clang-tidy checks, and a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/check-format.sh
scripts/tidy.sh build
scripts/make-samples.sh
ctest --test-dir build --output-on-failure -j2
scripts/fuzz.sh 20
