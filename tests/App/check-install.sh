#!/usr/bin/env bash
# Installs a build into a staging root and makes its Debian package, as a packager would, and checks what a
# desktop needs: the executables, the launcher entry, the icons in every size and the software-centre
# description, each valid by the desktop's own validators, and a package that depends on what the
# application loads and starts at run time.
# Usage: check-install.sh BUILD-FOLDER VERSION
set -uo pipefail
build=$1
version=$2
source "$(dirname "$0")/../support/checks.sh"

stage=$scratch/stage
cmake --install "$build" --prefix "$stage/usr" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
share=$stage/usr/share
id=org.dovevar.Dovevar
for file in bin/dovevar bin/dovevar-diskimage bin/dovevar-content; do
  check test -x "$stage/usr/$file"
done
check test -f "$share/applications/$id.desktop"
check test -f "$share/metainfo/$id.metainfo.xml"
check test -f "$share/icons/hicolor/scalable/apps/$id.svg"
for size in 16 24 32 48 64 128 256 512; do
  png=$share/icons/hicolor/${size}x$size/apps/$id.png
  # Width and height from the PNG header, big-endian, at bytes 16 to 23.
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png" 2>/dev/null)
  check test "$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))x$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))" = "${size}x$size"
done

check desktop-file-validate "$share/applications/$id.desktop"
check appstreamcli validate --no-net --no-color "$share/metainfo/$id.metainfo.xml"
newest=$(grep -o '<release version="[^"]*"' "$share/metainfo/$id.metainfo.xml" | head -n1 | cut -d'"' -f2)
check test "$newest" = "$version"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  fail "cpack -G DEB"
}
deb=$(find "$scratch/package" -maxdepth 1 -name 'dovevar_*.deb' | head -n1)
if [ -z "$deb" ]; then
  fail "no .deb was made"
else
  depends=$(dpkg-deb -f "$deb" Depends)
  for name in gocryptfs fuse3 gnome-keyring libqt6core6 libqt6widgets6 libqt6multimedia6 libqt6pdf6 qt6-wayland \
    qt6-translations-l10n libssl3 libsecret-1-0 libtesseract5 tesseract-ocr-eng libavformat libavcodec libswscale \
    libheif1 libseccomp2; do
    grep -q "\b$name" <<<"$depends" && pass || fail "Depends does not name $name: $depends"
  done
  contents=$(dpkg-deb -c "$deb")
  for path in ./usr/bin/dovevar ./usr/bin/dovevar-diskimage ./usr/bin/dovevar-content \
    ./usr/share/applications/$id.desktop \
    ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/512x512/apps/$id.png; do
    grep -q " $path\$" <<<"$contents" && pass || fail "the package lacks $path"
  done
fi

finish "install"
