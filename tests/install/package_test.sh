#!/bin/bash
# Installs the build into a fresh prefix, builds the host project next to
# this script against it through find_package, and runs that host.
# usage: package_test.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE
set -euo pipefail
build=$1 source=$2 toolchain=$3
work=$build/package-test
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in include/tevra.h bin/TEVRA.DLL lib/libtevra.dll.a lib/TEVRA.lib lib/cmake/Tevra/TevraConfig.cmake \
         lib/cmake/Tevra/TevraConfigVersion.cmake; do
    [ -f "$work/prefix/$f" ] || { echo "package: $f not installed"; exit 1; }
done
cmake -S "$source/tests/install" -B "$work/host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host" >/dev/null
cd "$work/host"
wine exporthost.exe </dev/null
