#!/bin/bash
# Makes a private Wine prefix for TWAIN tests with the simulated source,
# TEVRASIM.DS, in the one place Wine's TWAIN manager loads a source from:
# C:\windows\twain_32\sane.ds (twain_64 for a 64-bit source), over Wine's
# own bridge to SANE.  The prefix itself is made as wineprefix.sh, beside
# this script, makes it (an existing one is kept).  Installed with the
# package in share/tevra, where the source defaults to the package's own.
# usage: twainprefix.sh PREFIX [TEVRASIM.DS [32|64]]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=${1:?usage: twainprefix.sh PREFIX [TEVRASIM.DS [32|64]]}
width=${3:-32}
case $width in
    32) arch=win32 package=$here/../../bin/TEVRASIM.DS ;;
    64) arch=win64 package=$here/../../bin/x64/TEVRASIM.DS ;;
    *) echo "twainprefix.sh: width $width is neither 32 nor 64" >&2; exit 2 ;;
esac
ds=${2:-$package}
[ -f "$ds" ] || { echo "twainprefix.sh: no source at $ds" >&2; exit 1; }
bash "$here/wineprefix.sh" "$prefix" "$arch"
mkdir -p "$prefix/drive_c/windows/twain_$width"
cp "$ds" "$prefix/drive_c/windows/twain_$width/sane.ds"
# Wine's camera bridge beside it is loaded and freed at every manager open
# and keeps megabytes each time: a test prefix has no camera.
rm -f "$prefix/drive_c/windows/twain_$width/gphoto2.ds"
