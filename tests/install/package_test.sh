#!/bin/bash
# Installs the build into a fresh prefix, builds the host project next to
# this script against it through find_package, and runs that host.  Then
# builds the guide's example project (docs/example) the way the guide tells a
# host developer under a strict cross toolchain, one whose
# CMAKE_FIND_ROOT_PATH_MODE_PACKAGE is ONLY (CMAKE_PREFIX_PATH is then
# searched only inside the target root): with Tevra_DIR.  Its turnover host
# runs on the installed simulated scanner's C interface; its TWAIN host runs
# through CTest in a private Wine prefix made by tevra_add_twain_prefix.
# When the other width's build is there too, it goes into the same prefix:
# one install holds both widths, and a host of either width gets its own.
# usage: package_test.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE WIDTH [PEER_BUILD PEER_TOOLCHAIN]
set -euo pipefail
build=$1 source=$2 toolchain=$3 width=$4 peer=${5:-} peer_toolchain=${6:-}
work=$build/package-test
rm -rf "$work"

# The package folders of a width, and the PE kind its DLLs must be.
folder() { [ "$1" = 64 ] && echo /x64 || echo ""; }
pe_kind() { [ "$1" = 64 ] && echo "PE32+ executable" || echo "PE32 executable"; }

installed() {   # WIDTH: every file a width puts into the package
    local bin=bin$(folder "$1") lib=lib$(folder "$1") f
    for f in include/tevra.h $bin/TEVRA.DLL lib$(folder "$1")/libtevra.dll.a $lib/TEVRA.lib \
             lib/cmake/Tevra/TevraConfig.cmake lib/cmake/Tevra/TevraConfigVersion.cmake \
             include/simscanc.h $bin/SIMSCAN.DLL $lib/libsimscan.dll.a $lib/SIMSCAN.lib \
             include/tevratwain.h $bin/TEVRATWAIN.DLL $lib/libtevratwain.dll.a $lib/TEVRATWAIN.lib \
             include/simtwain.h $bin/TEVRASIM.DS share/tevra/twainprefix.sh share/tevra/wineprefix.sh; do
        [ -f "$work/prefix/$f" ] || { echo "package: $f not installed"; exit 1; }
    done
    for f in TEVRA.DLL SIMSCAN.DLL TEVRATWAIN.DLL TEVRASIM.DS; do
        file "$work/prefix/$bin/$f" | grep -q "$(pe_kind "$1")" ||
            { echo "package: $bin/$f is not a $1-bit module"; exit 1; }
    done
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
both=no
if [ -n "$peer" ] && [ -f "$peer/CMakeCache.txt" ] && [ -f "$peer/TEVRA.DLL" ]; then
    cmake --install "$peer" --prefix "$work/prefix" >/dev/null
    both=yes
fi
installed "$width"

# A host of this width, built and run against the package.
cmake -S "$source/tests/install" -B "$work/host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host" >/dev/null
file "$work/host/TEVRA.DLL" | grep -q "$(pe_kind "$width")" || { echo "package: a $width-bit host got another width's DLL"; exit 1; }
(cd "$work/host" && wine exporthost.exe </dev/null)
(cd "$work/host" && wine twainlink.exe </dev/null)

# A host of the other width from the same install gets the other width's
# DLLs (it runs in its own width's tests).
if [ "$both" = yes ]; then
    other=$((96 - width))
    installed "$other"
    cmake -S "$source/tests/install" -B "$work/peer-host" -DCMAKE_TOOLCHAIN_FILE="$peer_toolchain" \
        -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
    cmake --build "$work/peer-host" >/dev/null
    file "$work/peer-host/TEVRA.DLL" | grep -q "$(pe_kind "$other")" ||
        { echo "package: a $other-bit host got another width's DLL"; exit 1; }
    echo "package: one install, both widths; each host got its own"
fi

printf 'include(%s)\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n' "$toolchain" >"$work/strict.cmake"
cmake -S "$source/docs/example" -B "$work/example" -DCMAKE_TOOLCHAIN_FILE="$work/strict.cmake" \
    -DTevra_DIR="$work/prefix/lib/cmake/Tevra" >/dev/null
cmake --build "$work/example" >/dev/null
cd "$work/example"
wine turnover.exe </dev/null
# The TWAIN example in a Wine prefix of its own that the package's function
# made, with the package's simulated source in place.
ctest -R twain --output-on-failure </dev/null >"$work/example-twain.log" 2>&1 || { cat "$work/example-twain.log"; exit 1; }
