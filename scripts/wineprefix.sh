#!/bin/bash
# Makes the private Wine prefix the tests run in: 32-bit, no Mono or Gecko
# installer (either may open a dialog and block an unattended run), and no
# window-manager handshake (Wine would otherwise wait on every show or hide).
set -euo pipefail
prefix=${1:?usage: wineprefix.sh PREFIX}
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$prefix/.tevra-ready" ] && exit 0
mkdir -p "$prefix"
wineboot -u >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# Let the server that wineboot started flush the registry and exit, so the
# caller can start its own.
wineserver -w
touch "$prefix/.tevra-ready"
