#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop reads from it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/orvane share/orvane/welcome.mov share/applications/orvane.desktop share/icons/hicolor/scalable/apps/orvane.svg \
         share/metainfo/app.orvane.Orvane.metainfo.xml; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/orvane.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/app.orvane.Orvane.metainfo.xml"
grep -q '^Exec=orvane$' "$prefix/share/applications/orvane.desktop"
"$prefix/bin/orvane" --help >/dev/null
echo "install: entry, icon and metadata valid"
