#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when they are missing.
# Usage: scripts/install-deps.sh [extra package ...]
set -euo pipefail

# desktop-file-utils checks the entries the setup program writes; dpkg-dev and file are what
# CPack needs to find the Debian package's dependencies; poppler-utils reads printed PDF files
# back in the tests; libxml2-utils (xmllint) checks the JUnit XML that ktrcon-run writes against
# its schema; LibreOffice Calc and its SDK are the spreadsheet export's office and its headers;
# the Qt SQL drivers hold the results database (SQLite, PostgreSQL), and the tests start a
# throw-away server of the postgresql package; mold links the many test programs of a sanitizer
# build in a fraction of the default linker's time.
# ser2net is the serial device server that the network tests put in front of a simulated port.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-charts-dev
          libqt6opengl6-dev libgl-dev
          fonts-dejavu-core desktop-file-utils dpkg-dev file poppler-utils libxml2-utils
          libreoffice-calc libreoffice-dev libqt6sql6-sqlite libqt6sql6-psql postgresql mold ser2net "$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
