#!/usr/bin/env bash
# Makes the sample volumes described in samples/ into BUILD_TREE/samples (once).
#   scripts/make-samples.sh [BUILD_TREE]     default: build
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}
mkdir -p "$tree/samples"
for description in samples/*.vol; do
  image="$tree/samples/$(basename "${description%.vol}").img"
  if [ ! -f "$image" ] || [ "$description" -nt "$image" ]; then
    "$tree/tools/nuvrel-mkvolume" "$description" "$image.tmp"
    mv "$image.tmp" "$image"
  fi
done
