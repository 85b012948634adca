#!/usr/bin/env bash
# Installs the Debian packages that the build, the program and the tests need.
# Nothing is installed when everything is already there. --tests adds what
# the tests need, --package what building the Debian package needs.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  libqt6sql6-sqlite libqt6sql6-psql
  libsqlite3-dev libpq-dev libxlsxwriter-dev libminizip-dev libjpeg-dev
  fonts-dejavu-core xdg-utils librsvg2-bin
)
for option in "$@"; do
  case "$option" in
    --tests) packages+=(postgresql python3 python3-openpyxl python3-docx desktop-file-utils appstream sqlite3 xvfb xauth dbus-daemon at-spi2-core poppler-utils) ;;
    # The Debian package's dependencies: dpkg-shlibdeps finds the linked ones, CMakeLists.txt names the rest.
    --package) packages+=(dpkg-dev file) ;;
    *) echo "setup.sh: unknown option $option (--tests, --package)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
