#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that the build and the tests
# need and that are not yet installed. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libgsf-1-dev tzdata python3 time
  pst-utils pff-tools python3-pypff libemail-outlook-message-perl libemail-address-perl python3-olefile
  python3-vobject python3-icalendar
)
if [ "${OSTR_WITH_GUI:-1}" = 1 ]; then
  packages+=(qt6-base-dev qt6-webengine-dev libgl-dev xvfb xauth)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
