# shellcheck shell=sh
# Sourced by the other scripts here and by tests: the environment in which
# Kestrune's Windows build runs under Wine.
# Usage: . scripts/wine/wine-env.sh && kestrune_wine_env PREFIX
#
# WINEARCH=win32: the program and J2534 libraries are 32-bit.
# WINEDEBUG=-all: Wine's own diagnostics would mix with the program's output.
# WINEDLLOVERRIDES: no Mono or Gecko, so Wine never offers to install them
# (a dialog that would wait forever without a display).
kestrune_wine_env() {
    if [ -z "${1:-}" ]; then
        echo "usage: kestrune_wine_env PREFIX" >&2
        return 2
    fi
    case "$1" in
    /*) WINEPREFIX=$1 ;;
    *) WINEPREFIX=$(pwd)/$1 ;;
    esac
    export WINEPREFIX
    export WINEARCH=win32
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Nothing needs a window; without a display Wine uses its null driver.
    unset DISPLAY WAYLAND_DISPLAY
}
