#!/bin/bash
# Installs what is missing, builds, and runs the demo capture station under
# Wine: a dozen sheets by turnover on the simulated scanner, a double feed
# found and rescanned, a separator starting batch 2, the library's own
# dialogs answered by a scripted operator.  Extra arguments go to tevrademo
# (try --help).  The images, the INI file and the dialog screenshots land in
# tevrademo-out in the build directory; a second run resumes the numbering
# from the page state the first one saved there.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$TEVRA_ROOT/scripts/setup.sh"
# Without a display, run the rest on a private Xvfb.  Wine must meet the
# display from its first start: services started without one leave every
# later window of the session without a display driver.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
tevra_build
tevra_wine_up
cd "$TEVRA_BUILD"
wine tevrademo.exe "$@"
