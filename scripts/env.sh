# Sourced by the build and run scripts: where the build lives and how Wine runs.
TEVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TEVRA_BUILD=${TEVRA_BUILD:-$TEVRA_ROOT/build}
export WINEPREFIX=$TEVRA_BUILD/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

tevra_build() {
    cmake -S "$TEVRA_ROOT" -B "$TEVRA_BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$TEVRA_ROOT/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$TEVRA_BUILD" -j "$(nproc)" -- --no-print-directory "$@"
}

# One wineserver for the whole run keeps every Wine start fast.
tevra_wine_up() {
    bash "$TEVRA_ROOT/scripts/wineprefix.sh" "$WINEPREFIX"
    wineserver -p 2>/dev/null || true   # one may already be running for this prefix
    trap 'wineserver -k 2>/dev/null || true' EXIT
    # Start Wine's background services now, with no terminal or pipe of ours:
    # started by a test they would keep its output pipe (and CTest) waiting.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Without a display, runs the calling script again on a private Xvfb
# (call it as: tevra_on_display "$0" "$@").  Wine must meet the display from
# its first start: services started without one leave every later window of
# the session without a display driver.
tevra_on_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@"
}
