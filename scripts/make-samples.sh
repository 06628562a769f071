#!/usr/bin/env bash
# Makes the sample volumes described in samples/ into build/samples (once).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/samples
for description in samples/*.vol; do
  image="build/samples/$(basename "${description%.vol}").img"
  if [ ! -f "$image" ] || [ "$description" -nt "$image" ]; then
    build/tools/nuvrel-mkvolume "$description" "$image.tmp"
    mv "$image.tmp" "$image"
  fi
done
