#!/bin/bash
# Installs the build into a fresh prefix, builds the host project next to
# this script against it through find_package, and runs that host.  Then
# builds the guide's example project (docs/example) the way the guide tells a
# host developer under a strict cross toolchain, one whose
# CMAKE_FIND_ROOT_PATH_MODE_PACKAGE is ONLY (CMAKE_PREFIX_PATH is then
# searched only inside the target root): with Tevra_DIR.  Its turnover host
# runs on the installed simulated scanner's C interface; its TWAIN host runs
# through CTest in a private Wine prefix made by tevra_add_twain_prefix.
# usage: package_test.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE
set -euo pipefail
build=$1 source=$2 toolchain=$3
work=$build/package-test
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in include/tevra.h bin/TEVRA.DLL lib/libtevra.dll.a lib/TEVRA.lib lib/cmake/Tevra/TevraConfig.cmake \
         lib/cmake/Tevra/TevraConfigVersion.cmake \
         include/simscanc.h bin/SIMSCAN.DLL lib/libsimscan.dll.a lib/SIMSCAN.lib \
         include/tevratwain.h bin/TEVRATWAIN.DLL lib/libtevratwain.dll.a lib/TEVRATWAIN.lib \
         include/simtwain.h bin/TEVRASIM.DS share/tevra/twainprefix.sh share/tevra/wineprefix.sh; do
    [ -f "$work/prefix/$f" ] || { echo "package: $f not installed"; exit 1; }
done
cmake -S "$source/tests/install" -B "$work/host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host" >/dev/null
(cd "$work/host" && wine exporthost.exe </dev/null)
(cd "$work/host" && wine twainlink.exe </dev/null)

printf 'include(%s)\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n' "$toolchain" >"$work/strict.cmake"
cmake -S "$source/docs/example" -B "$work/example" -DCMAKE_TOOLCHAIN_FILE="$work/strict.cmake" \
    -DTevra_DIR="$work/prefix/lib/cmake/Tevra" >/dev/null
cmake --build "$work/example" >/dev/null
cd "$work/example"
wine turnover.exe </dev/null
# The TWAIN example in a Wine prefix of its own that the package's function
# made, with the package's simulated source in place.
ctest -R twain --output-on-failure </dev/null >"$work/example-twain.log" 2>&1 || { cat "$work/example-twain.log"; exit 1; }
