#!/usr/bin/env bash
# Installs, on Debian 12, every package the build, the tests and the demo need.
# Idempotent: packages already present are left alone and apt-get runs only when
# something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev llvm
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-translations-l10n
  qt6-webengine-dev qt6-webchannel-dev qt6-webengine-dev-tools libqt6opengl6-dev
  libgl-dev
  thrift-compiler libthrift-dev libboost-dev
  libjsoncpp-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libqrencode-dev libturbojpeg0-dev libzbar-dev
  xvfb xauth libxcb1-dev fonts-noto-cjk fonts-cantarell iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
