#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need; does nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libssl-dev libsimdjson-dev
  gocryptfs fuse3
  qt6-pdf-dev qt6-multimedia-dev libqt6multimedia6 gstreamer1.0-plugins-base qt6-image-formats-plugins libtesseract-dev tesseract-ocr-eng fonts-dejavu-core
  qt6-qpa-plugins qt6-wayland libqt6svg6 adwaita-icon-theme qt6-translations-l10n
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libsecret-1-dev gnome-keyring dbus python3-dbusmock
  libtss2-dev swtpm
  libturbojpeg0-dev libheif-dev libseccomp-dev
  clang libclang-rt-14-dev
  librsvg2-bin desktop-file-utils appstream dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
