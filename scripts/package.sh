#!/usr/bin/env bash
# Builds the Debian package nuvrel_<version>_amd64.deb from the Release tree
# (build-release) and prints its path. Its dependencies come from
# dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release >/dev/null
source scripts/release-flags.sh
# A tree set up before the package existed is configured for /usr now.
cmake -S . -B build-release "${release_flags[@]}" >/dev/null
ninja -C build-release >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
arch=$(dpkg --print-architecture)
work=build-release/package
stage=$work/nuvrel
deb=build-release/nuvrel_${version}_${arch}.deb
rm -rf "$work" "$deb"
mkdir -p "$stage/DEBIAN"
umask 022
DESTDIR="$PWD/$stage" cmake --install build-release --strip >/dev/null

doc=$stage/usr/share/doc/nuvrel
install -m 0644 data/debian/copyright "$doc/copyright"
gzip -9n -c data/debian/changelog >"$doc/changelog.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

# dpkg-shlibdeps reads the package's name from a control file of a source tree.
mkdir -p "$work/debian"
printf 'Source: nuvrel\n\nPackage: nuvrel\nArchitecture: any\n' >"$work/debian/control"
binaries=(usr/bin/nuvrel usr/bin/nuvrel-cli usr/libexec/nuvrel/nuvrel-open-device)
depends=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]/#/-enuvrel/}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -rf "$work/debian"

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
for binary in "${binaries[@]}"; do chmod 0755 "$stage/$binary"; done
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"

cat >"$stage/DEBIAN/control" <<CONTROL
Package: nuvrel
Version: $version
Architecture: $arch
Maintainer: Ostrevan <support@nuvrel.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Recommends: pkexec
Section: utils
Priority: optional
Homepage: https://nuvrel.example
Description: find and recover deleted files on FAT, exFAT and NTFS volumes
 Nuvrel finds files that were deleted from USB sticks, memory cards, disks
 and disk images holding a FAT12, FAT16, FAT32, exFAT or NTFS volume, rates
 how intact each one is, and copies the chosen ones out byte for byte. It
 comes as a window (nuvrel) and a command line (nuvrel-cli).
 .
 Both run as the user: a disk the user may not read is opened read-only for
 them after the desktop's authentication by a small helper started with
 pkexec, which lets them read it and nothing else.
CONTROL
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
