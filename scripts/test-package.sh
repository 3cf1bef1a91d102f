#!/usr/bin/env bash
# The Debian package, as a teacher's machine gets it: builds it from the build in
# build/ (scripts/build.sh makes that), checks its desktop entry and AppStream
# description with their validators and its dependencies with dpkg, unpacks it into
# a scratch folder and starts the program installed there under Xvfb
# (tests/package/): its window opens, the wizard shows, and the gallery finds its
# example pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh

echo "== the Debian package, installed in a scratch folder"
version=$(node -p 'require("./package.json").version')
deb="build/velmora_${version}_amd64.deb"
rm -f build/velmora_*_amd64.deb
echo "-- cpack -G DEB"
(cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log; exit 1; }
[ -f "$deb" ] || { echo "cpack wrote no $deb"; ls build/*.deb 2>/dev/null; exit 1; }
echo "$deb: $(stat -c %s "$deb") bytes"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/fr.velmora-app.desktop"
metainfo="$root/usr/share/metainfo/fr.velmora-app.velmora.metainfo.xml"

echo "-- desktop-file-validate, appstreamcli validate"
desktop-file-validate "$entry"
appstreamcli validate --no-net "$metainfo"

echo "-- the package's fields and files"
failed=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Computed from the libraries the program links, not written by hand.
for library in libgtk-4-1 libwebkitgtk-6.0-4 libsqlite3-0 libcurl4 libjpeg62-turbo libqpdf29; do
  check "Depends names $library" '[[ ", $depends" == *", $library "* || ", $depends," == *", $library,"* ]]'
done
check "the package is velmora $version for amd64" \
  '[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr "\n" " ")" = "Package: velmora Version: $version Architecture: amd64 " ]'
# The machine that built the program has every library it links: each
# dependency, version included, is met by a package of this Debian.
control="$scratch/control"
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: any\n' >"$control"
check "every dependency is met by an installed package of this Debian" \
  'dpkg-checkbuilddeps -d "$depends" "$control"'
check "velmora is on PATH as a link to the program" \
  '[ "$(readlink "$root/usr/bin/velmora")" = ../lib/velmora/velmora ] && [ -x "$root/usr/lib/velmora/velmora" ]'
check "the program is stripped" '! readelf -S "$root/usr/lib/velmora/velmora" | grep -q "\.debug_info"'
skills="$root/usr/lib/velmora/_up_/public/skills"
check "the nine example pictures and their thumbnails lie in the resource folder" \
  '[ "$(ls "$skills"/*.jpg | wc -l)" = 9 ] && [ "$(ls "$skills"/thumbs/*.jpg | wc -l)" = 9 ]'
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }
for side in 32 128 256; do
  icon="$root/usr/share/icons/hicolor/${side}x${side}/apps/fr.velmora-app.png"
  check "the ${side}-pixel icon" '[ -f "$icon" ] && [ "$(png_size "$icon")" = "${side}x${side}" ]'
done
check "the entry names the icon, the program and the window's class" \
  'grep -qx "Icon=fr.velmora-app" "$entry" && grep -qx "Exec=velmora" "$entry" &&
   grep -qx "StartupWMClass=fr.velmora-app" "$entry" && grep -qx "Categories=Education;" "$entry"'
[ "$failed" = 0 ] || exit 1

echo "-- the installed program under Xvfb"
# The scenario's own folders stand for the home folder, as in every test.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state"
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
VELMORA_PACKAGE_ROOT="$root" npx vitest run --config tests/package/vitest.config.js
