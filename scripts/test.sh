#!/usr/bin/env bash
# Sets up and builds Nuvrel, then runs every test (AddressSanitizer + UBSan build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
scripts/make-samples.sh
ctest --test-dir build --output-on-failure -j2
scripts/fuzz.sh 20
