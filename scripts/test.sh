#!/bin/bash
# Installs what is missing, builds, and runs every test under Wine.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$TEVRA_ROOT/scripts/setup.sh"
# Without a display, run the rest on a private Xvfb: Wine must meet the
# display from its first start, or the dialog tests get no windows.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
tevra_build
tevra_wine_up
cd "$TEVRA_BUILD"
tevra_display ctest --output-on-failure -j "$(nproc)" "$@"
