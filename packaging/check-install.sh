#!/bin/sh
# Installs the build into a temporary prefix and checks what the desktop
# reads: the program, the launcher, the AppStream description and the icons.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }

[ -x "$prefix/bin/avto" ] || fail "bin/avto is not installed"
desktop="$prefix/share/applications/ru.avto.Avto.desktop"
metainfo="$prefix/share/metainfo/ru.avto.Avto.metainfo.xml"
desktop-file-validate "$desktop"
appstreamcli validate --no-net --explain "$metainfo"
appstreamcli validate-tree --no-net "$prefix"

grep -qx 'Exec=avto' "$desktop" || fail "the launcher does not run avto"
grep -qx 'Categories=Office;Database;' "$desktop" || fail "the launcher's categories"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
word() { od -An -tu1 -j"$2" -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no $size px icon"
  [ "$(word "$png" 16)x$(word "$png" 20)" = "${size}x${size}" ] || fail "$png is not $size x $size"
done
echo "check-install: installed files are valid"
