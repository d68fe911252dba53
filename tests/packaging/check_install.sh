#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop reads from it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/orvane libexec/orvane/orvane_pdf_page libexec/orvane/orvane_network.so libexec/orvane/orvane_vision.so share/orvane/welcome.mov share/applications/orvane.desktop share/icons/hicolor/scalable/apps/orvane.svg \
         share/metainfo/app.orvane.Orvane.metainfo.xml; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/orvane.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/app.orvane.Orvane.metainfo.xml"
grep -q '^Exec=orvane$' "$prefix/share/applications/orvane.desktop"
"$prefix/bin/orvane" --help >/dev/null
# The vision module, opened at the first picture analysed, finds every library it needs.
if ldd "$prefix/libexec/orvane/orvane_vision.so" | grep -q "not found"; then
  echo "the vision module lacks a library:"; ldd "$prefix/libexec/orvane/orvane_vision.so" | grep "not found"; exit 1
fi
# The program looks for its PDF helper at ../libexec/orvane beside bin/; the helper draws a page there.
printf '%%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>> endobj\ntrailer <</Root 1 0 R>>\n%%%%EOF\n' \
  >"$prefix/page.pdf"
"$prefix/bin/../libexec/orvane/orvane_pdf_page" "$prefix/page.pdf" 32 1024 10 >"$prefix/page.png"
# A PNG's width and height, big-endian, follow its signature and the header's length and type.
[ "$(head -c 4 "$prefix/page.png" | tail -c 3)" = PNG ] &&
  [ "$(od -An -tu1 -j16 -N8 "$prefix/page.png" | tr -s ' ')" = " 0 0 0 32 0 0 0 16" ] ||
  { echo "the PDF helper drew no page"; exit 1; }
echo "install: entry, icon, metadata, vision module and PDF helper valid"
