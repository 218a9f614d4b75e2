#!/bin/bash
# Installs what is missing, builds, and runs the demo capture station under
# Wine: a dozen sheets by turnover on the simulated scanner, a double feed
# found and rescanned, a separator starting batch 2, the library's own
# dialogs answered by a scripted operator.  Extra arguments go to tevrademo
# (try --help).  The images, the INI file and the dialog screenshots land in
# tevrademo-out in the build directory; a second run resumes the numbering
# from the page state the first one saved there.
# --width 64 (first) runs the 64-bit build under 64-bit Wine instead, from
# the 64-bit build directory (build/x64); the default is the 32-bit build.
set -euo pipefail
width=32
if [ "${1:-}" = --width ]; then
    width=${2:?--width 32 or --width 64}
    shift 2
fi
export TEVRA_WIDTHS=$width
source "$(dirname "$0")/env.sh"
bash "$TEVRA_ROOT/scripts/setup.sh"
tevra_on_display "$0" --width "$width" "$@"
tevra_build
tevra_wine_up
cd "$TEVRA_WIDTH_BUILD"
wine tevrademo.exe "$@"
