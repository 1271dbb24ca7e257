#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Tessaly.
# Only missing packages are installed, so a second run takes seconds.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format cppcheck
  libclang-rt-14-dev
  zlib1g-dev uuid-dev libglib2.0-dev libfltk1.3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32
  zip unzip p7zip-full libarchive-tools default-jdk-headless python3
  xvfb xauth xdotool imagemagick x11-apps libgtk2.0-0 fonts-dejavu-extra
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_i386=1
fi

missing=()
for p in "${packages[@]}"; do
  name=$p
  [ "$p" = wine32 ] && name=wine32:i386
  status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$p") ;;
  esac
done

if [ ${#missing[@]} -gt 0 ] || [ $need_i386 -eq 1 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
