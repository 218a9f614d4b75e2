#!/bin/bash
# Installs what the build and the tests need on a Debian machine: the mingw-w64
# i686 and x86-64 cross compilers, 32-bit and 64-bit Wine, Xvfb, CMake,
# GoogleTest's sources and llvm (its llvm-dlltool makes the MSVC import
# libraries).
# Skips everything that is already there.
set -euo pipefail

packages=(cmake make g++-mingw-w64-i686 binutils-mingw-w64-i686
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 llvm wine wine32:i386 wine64
          fonts-wine xvfb xauth googletest imagemagick)

sudo_() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_ dpkg --add-architecture i386
fi
sudo_ apt-get update -qq
# With their recommends: Wine's X11 driver and the dialogs' fonts come from them.
sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
