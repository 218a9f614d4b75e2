#!/bin/bash
# Installs what is missing, builds, and runs every test under Wine.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$TEVRA_ROOT/scripts/setup.sh"
tevra_on_display "$0" "$@"
tevra_build
tevra_wine_up
cd "$TEVRA_BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
