#!/usr/bin/env bash
# Sets up and builds Nuvrel, makes the bundled sample volumes and shows them.
#   scripts/run.sh [IMAGE...]    the drive table of the given images, or of the samples
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/make-samples.sh
if [ $# -eq 0 ]; then
  set -- build/samples/sample-fat32.img build/samples/sample-ntfs.img
fi
build/src/cli/nuvrel-cli drives "$@"
