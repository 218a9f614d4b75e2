# Sourced by the build and run scripts: where the builds live and how Wine
# runs them.  Each width of TEVRA_WIDTHS is built and tested in its own build
# directory with its own Wine prefix beside it: the 32-bit build in
# $TEVRA_BUILD (default build/, prefix win32), the 64-bit one in
# $TEVRA_BUILD/x64 (prefix win64).  TEVRA_WIDTHS="32" or "64" keeps a quick
# loop to one of them; the full run before landing takes both (the default).
TEVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TEVRA_BUILD=${TEVRA_BUILD:-$TEVRA_ROOT/build}
TEVRA_WIDTHS=${TEVRA_WIDTHS:-32 64}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Makes a width (32 or 64) the current one: its build directory
# ($TEVRA_WIDTH_BUILD), its toolchain and its Wine prefix.
tevra_width() {
    case $1 in
        32) TEVRA_WIDTH_BUILD=$TEVRA_BUILD TEVRA_TOOLCHAIN=mingw-i686.cmake WINEARCH=win32 ;;
        64) TEVRA_WIDTH_BUILD=$TEVRA_BUILD/x64 TEVRA_TOOLCHAIN=mingw-x86_64.cmake WINEARCH=win64 ;;
        *) echo "width $1: 32 or 64 (TEVRA_WIDTHS=\"$TEVRA_WIDTHS\")" >&2; return 1 ;;
    esac
    TEVRA_WIDTH=$1
    export WINEPREFIX=$TEVRA_WIDTH_BUILD/wineprefix WINEARCH
}
for _w in $TEVRA_WIDTHS; do tevra_width "$_w" || return 1 2>/dev/null || exit 1; done
tevra_width "${TEVRA_WIDTHS%% *}"
unset _w

# Configures and builds the current width.  The package test also installs
# the other width's build, when there is one, into the same prefix.
tevra_build_width() {
    local width=$TEVRA_WIDTH peer peer_toolchain
    tevra_width $((96 - width))
    peer=$TEVRA_WIDTH_BUILD peer_toolchain=$TEVRA_ROOT/cmake/$TEVRA_TOOLCHAIN
    tevra_width "$width"
    cmake -S "$TEVRA_ROOT" -B "$TEVRA_WIDTH_BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$TEVRA_ROOT/cmake/$TEVRA_TOOLCHAIN" \
        -DTEVRA_PEER_BUILD="$peer" -DTEVRA_PEER_TOOLCHAIN="$peer_toolchain" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$TEVRA_WIDTH_BUILD" -j "$(nproc)" -- --no-print-directory "$@"
}

# Builds every width of TEVRA_WIDTHS, then makes the first one current.
tevra_build() {
    local w
    for w in $TEVRA_WIDTHS; do
        tevra_width "$w" && tevra_build_width "$@" || return 1
    done
    tevra_width "${TEVRA_WIDTHS%% *}"
}

# One wineserver per prefix for the whole run keeps every Wine start fast.
tevra_wine_up() {
    local w
    for w in $TEVRA_WIDTHS; do
        tevra_width "$w"
        bash "$TEVRA_ROOT/scripts/wineprefix.sh" "$WINEPREFIX" "$WINEARCH"
        wineserver -p 2>/dev/null || true   # one may already be running for this prefix
        # Start Wine's background services now, with no terminal or pipe of
        # ours: started by a test they would keep its output pipe (and CTest)
        # waiting.
        wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    done
    trap tevra_wine_down EXIT
    tevra_width "${TEVRA_WIDTHS%% *}"
}

tevra_wine_down() {
    local w
    for w in $TEVRA_WIDTHS; do
        tevra_width "$w"
        wineserver -k 2>/dev/null || true
    done
}

# Without a display, runs the calling script again on a private Xvfb
# (call it as: tevra_on_display "$0" "$@").  Wine must meet the display from
# its first start: services started without one leave every later window of
# the session without a display driver.
tevra_on_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@"
}
