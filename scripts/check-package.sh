#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: every file
# it must hold, the AppStream metadata, the desktop entry and lintian (no
# errors; its warnings are printed).
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
status=0
for file in /usr/bin/nuvrel /usr/bin/nuvrel-cli /usr/libexec/nuvrel/nuvrel-open-device \
  /usr/share/man/man1/nuvrel.1.gz /usr/share/man/man1/nuvrel-cli.1.gz \
  /usr/share/bash-completion/completions/nuvrel-cli /usr/share/applications/nuvrel.desktop \
  /usr/share/icons/hicolor/scalable/apps/nuvrel.svg /usr/share/icons/hicolor/48x48/apps/nuvrel.png \
  /usr/share/icons/hicolor/256x256/apps/nuvrel.png /usr/share/metainfo/example.nuvrel.Nuvrel.metainfo.xml \
  /usr/share/polkit-1/actions/example.nuvrel.policy /usr/share/doc/nuvrel/manual.html \
  /usr/share/doc/nuvrel/copyright /usr/share/doc/nuvrel/changelog.gz; do
  if ! grep -qxF "$file" <<<"$contents"; then
    echo "$deb lacks $file" >&2
    status=1
  fi
done
stage=build-release/package/nuvrel
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/example.nuvrel.Nuvrel.metainfo.xml"
desktop-file-validate "$stage/usr/share/applications/nuvrel.desktop"
# The policy names the helper where the package installs it.
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/libexec/nuvrel/nuvrel-open-device</annotate>' \
  "$stage/usr/share/polkit-1/actions/example.nuvrel.policy" || {
  echo "the polkit policy does not name /usr/libexec/nuvrel/nuvrel-open-device" >&2
  status=1
}
# No packaged file knows where it was built: an installed program that ran a
# helper from a build folder would have pkexec start whatever lies there.
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
if leaks=$(grep -rlaF "$PWD/build" "$unpacked"); then
  echo "packaged files name the build folder $PWD/build:" >&2
  sed "s|^$unpacked||" <<<"$leaks" >&2
  status=1
fi
rm -rf "$unpacked"
lintian --fail-on error --info "$deb" || status=1
[ $status -eq 0 ] && echo "$deb: contents, AppStream, desktop entry and lintian checked"
exit $status
