#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the simulated machine need,
# only those that are missing. Runs as root on a fresh Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-declarative-dev
  qt6-httpserver-dev qt6-websockets-dev libqt6opengl6-dev libgl-dev libvulkan-dev qt6-l10n-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-templates
  qml6-module-qt-labs-settings qml6-module-qtqml-models qml6-module-qtquick-dialogs libqt6svg6
  qml6-module-qtquick-localstorage qml6-module-qtcore qml6-module-qt-labs-folderlistmodel
  qt6-translations-l10n
  libxcb1-dev xvfb jwm openbox icewm
  libopencv-core-dev libopencv-imgproc-dev libopencv-features2d-dev libopencv-calib3d-dev
  libopencv-flann-dev libopencv-imgcodecs-dev
  libfmt-dev libssl-dev fonts-noto-cjk
)

# The build fetches the home page's script and the icon font with npm; a machine that
# already has Node.js and npm (from any source) keeps them.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
