#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt, runs the
# installed nuvrel-cli and its manual page, removes the package again and
# checks that nothing of it is left. For a person to run as root on a test
# machine: it installs and removes a system package.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/try-package.sh installs a package: run it as root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' nuvrel 2>/dev/null | grep -q "install ok installed"; then
  echo "nuvrel is installed already; remove it first (apt remove nuvrel)" >&2
  exit 1
fi
deb=$(scripts/package.sh)
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')
DEBIAN_FRONTEND=noninteractive apt-get install -y "./$deb"
echo "--- installed:"
nuvrel-cli --version
man -P cat nuvrel-cli | head -n 12
man -w nuvrel
echo "--- removing:"
DEBIAN_FRONTEND=noninteractive apt-get remove -y nuvrel
left=0
while read -r file; do
  if [ -e "$file" ]; then
    echo "left behind: $file" >&2
    left=1
  fi
done <<<"$files"
for folder in /usr/libexec/nuvrel /usr/share/doc/nuvrel; do
  [ ! -e "$folder" ] || {
    echo "left behind: $folder" >&2
    left=1
  }
done
if dpkg-query -W -f='${Status}' nuvrel 2>/dev/null | grep -q "installed"; then
  echo "dpkg still lists nuvrel" >&2
  left=1
fi
[ $left -eq 0 ] && echo "installed, ran and removed: nothing of nuvrel is left" &&
  echo "(the packages apt installed with it, such as pkexec, stay until apt autoremove)"
exit $left
