#!/bin/bash
# Builds and runs the benchmark (tools/bench) for each width of TEVRA_WIDTHS
# (default both), each under Wine of its width, then prints each width's
# summary line together: the same fields, one line per width.  Extra
# arguments go to tevrabench (try --help).
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$TEVRA_ROOT/scripts/setup.sh"
tevra_on_display "$0" "$@"
tevra_build >/dev/null
tevra_wine_up
summary=()
status=0
for width in $TEVRA_WIDTHS; do
    tevra_width "$width"
    echo "=== $width-bit"
    out=$(cd "$TEVRA_WIDTH_BUILD" && wine tevrabench.exe "$@" </dev/null) || status=1
    printf '%s\n' "$out"
    summary+=("$width-bit: $(printf '%s\n' "$out" | tail -n 1)")
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
