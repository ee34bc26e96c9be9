#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, run and test VARN, and the
# checkout's npm packages (package.json: the icon font for builds elsewhere, the
# workflow validator). Quick no-op when everything is already present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev ccache
  # the formatting check and clang-tidy
  clang-format clang-tidy
  # Qt 6.4 and friends
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-httpserver-dev qt6-qpa-plugins qt6-image-formats-plugins
  libqt6sql6-sqlite libqt6svg6 libpng-dev
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtqml-models
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel
  qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev
  # icons and fonts
  fonts-material-design-icons-iconfont fonts-dejavu-core fonts-noto-core
  # keyring for the credential store and its tests
  gnome-keyring dbus dbus-bin dbus-daemon libsecret-1-0 libsecret-tools
  # desktop files, their validators, packaging (dpkg-shlibdeps, file) and the icon renderer
  desktop-file-utils appstream dpkg-dev file librsvg2-bin
  # headless display, screenshots and driving the window, network isolation
  xvfb xauth x11-utils imagemagick xdotool util-linux iproute2 curl
  # the Windows x64 cross build (scripts/windows/): MinGW-w64, Wine to run what it builds, NSIS for
  # the installer; the cross build takes Debian's Qt tools (moc, qmlcachegen, qsb) as its host tools
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 nsis qt6-shadertools-dev xz-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A Node.js that brings its own npm (NodeSource's) is kept as it is.
if ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

# The versions in package-lock.json, installed again only when it changed.
if ! cmp -s "$root/package-lock.json" "$root/node_modules/.varn-package-lock.json"; then
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$root/package-lock.json" "$root/node_modules/.varn-package-lock.json"
fi
