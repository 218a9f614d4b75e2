#!/bin/bash
# Installs what is missing, builds, and runs the demo host under Wine.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$TEVRA_ROOT/scripts/setup.sh"
tevra_build
tevra_wine_up
cd "$TEVRA_BUILD"
tevra_display wine chost.exe "$@"
