#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, for one of two purposes:
#   scripts/setup.sh --run    build and run Tessaly (scripts/run.sh)
#   scripts/setup.sh --test   also test it: the Windows cross-build under Wine,
#                             the peer ZIP tools, style checks, fuzzing, the
#                             window tests' display and the package checks
#                             (scripts/test.sh); the default
# Only missing packages are installed, so a second run takes seconds.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev uuid-dev libglib2.0-dev libfltk1.3-dev
  libgcrypt20-dev libbz2-dev liblzma-dev libzstd-dev
)
test_packages=(
  clang clang-format cppcheck libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  zip unzip p7zip-full pigz libarchive-tools default-jdk-headless python3
  xvfb xauth xdotool imagemagick x11-apps x11-utils libgtk2.0-0 fonts-dejavu-extra
  desktop-file-utils man-db lintian devscripts msitools wixl time
)

case "${1:---test}" in
  --run) packages=("${run_packages[@]}") ;;
  --test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [--run | --test]" >&2
    exit 2
    ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Wine's 32-bit half comes from the i386 architecture.
need_i386=0
if [[ " ${packages[*]} " == *" wine32 "* ]] &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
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
