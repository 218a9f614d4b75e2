#!/bin/bash
# Makes a private Wine prefix the tests run in: win32 for the 32-bit build,
# win64 for the 64-bit one (default win32); no Mono or Gecko installer
# (either may open a dialog and block an unattended run), and no
# window-manager handshake (Wine would otherwise wait on every show or hide).
set -euo pipefail
prefix=${1:?usage: wineprefix.sh PREFIX [win32|win64]}
arch=${2:-win32}
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$prefix/.tevra-ready" ] && exit 0
mkdir -p "$prefix"
wineboot -u >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# A crashed test program gets a backtrace on its output and ends; Wine's
# crash dialog would wait for a click no one gives, until CTest's timeout.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# Let the server that wineboot started flush the registry and exit, so the
# caller can start its own.
wineserver -w
touch "$prefix/.tevra-ready"
