#!/bin/bash
# Installs what is missing, builds, and runs every test under Wine: each
# suite under 32-bit Wine and again, from the same sources, under 64-bit Wine
# (TEVRA_WIDTHS="32" or "64" runs one width only).  Extra arguments go to
# each width's CTest.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$TEVRA_ROOT/scripts/setup.sh"
tevra_on_display "$0" "$@"
tevra_build
tevra_wine_up
failed=()
for width in $TEVRA_WIDTHS; do
    tevra_width "$width"
    echo "=== $width-bit: $TEVRA_WIDTH_BUILD"
    (cd "$TEVRA_WIDTH_BUILD" && ctest --output-on-failure -j "$(nproc)" "$@") || failed+=("$width-bit")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "test: failures in the ${failed[*]} build" >&2
    exit 1
fi
echo "test: every suite passed ($(for w in $TEVRA_WIDTHS; do printf '%s-bit ' "$w"; done | sed 's/ $//'))"
