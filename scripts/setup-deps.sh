#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6svg6
  libgl-dev libxkbcommon-dev
  libsodium-dev libxlsxwriter-dev zlib1g-dev
  libzint-dev qt6-image-formats-plugins qt6-charts-dev libqt6opengl6-dev
  libcurl4-openssl-dev libzip-dev libfreexl-dev zip unzip
  python3-aiosmtpd python3-pyftpdlib python3-xlwt
  cups-daemon cups-client cups-bsd
  dpkg-dev appstream desktop-file-utils lintian file
  sqlite3 libsqlite3-dev poppler-utils
  fonts-wqy-zenhei qt6-translations-l10n
  xauth xvfb openssl lld clang-format
  postgresql libqt6sql6-psql
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
