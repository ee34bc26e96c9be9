#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, run and test VARN.
# Quick no-op when everything is already present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev ccache
  # Qt 6.4 and friends
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-httpserver-dev qt6-qpa-plugins qt6-image-formats-plugins
  libqt6sql6-sqlite libqt6svg6
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtqml-models
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window
  qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev
  # icons and fonts
  fonts-material-design-icons-iconfont fonts-dejavu-core fonts-noto-core
  # keyring for the credential store and its tests
  gnome-keyring dbus dbus-bin dbus-daemon libsecret-1-0 libsecret-tools
  # desktop files, their validators, packaging (dpkg-shlibdeps, file) and the icon renderer
  desktop-file-utils appstream dpkg-dev file librsvg2-bin
  # headless display, screenshots and driving the window, network isolation
  xvfb xauth x11-utils imagemagick xdotool util-linux iproute2 curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
