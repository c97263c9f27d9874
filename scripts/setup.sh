#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), configures and builds.
# Idempotent: a second run with nothing changed does no work beyond Ninja's up-to-date check.
#
#   scripts/setup.sh          everything: the program, the tests and their tools
#   scripts/setup.sh --run    only what building and running the program needs, and only the
#                             program, its notifier and the development service are built
#
#   BUILD_DIR         build folder (default: build)
#   VELTRANE_CMAKE_ARGS  extra arguments for the CMake configure step
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$here/build}"
for_run=false
if [ "${1:-}" = "--run" ]; then
    for_run=true
fi

# Building and running the program.
packages=(
    cmake ninja-build g++ pkg-config git
    qt6-base-dev qt6-declarative-dev qt6-declarative-private-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qcoro-qt6-dev nlohmann-json3-dev
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtquick
    qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
    qml6-module-qtquick-shapes qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qt6-translations-l10n fonts-manrope fonts-material-design-icons-iconfont
    dbus libgl1-mesa-dri
    # A virtual display for machines without one (xvfb-run, see README).
    xvfb xauth
    # The command line's manual page, made from its --help at build time.
    help2man
)
# The tests, benchmarks and their tools.
test_packages=(
    qml6-module-qttest dbus-x11 libbenchmark-dev
    # Validators of the installed menu entry and AppStream description (tests/packaging).
    desktop-file-utils appstream
    # Real desktop parts the tests talk to: the dunst notification server (on Xvfb) and
    # libdbusmenu's own client, as panels use it, through Python's GObject bindings; xdotool
    # tells which windows are on the test's X display.
    dunst gir1.2-dbusmenu-glib-0.4 python3-gi xdotool
    # The Windows pipe layer is cross-built and tested under Wine (64-bit only: wine32 would
    # need the i386 architecture, which nothing here uses).
    g++-mingw-w64-x86-64 wine wine64
    # The window heard through a real screen reader: Debian's Orca on the accessibility bus
    # (tests/e2e/orca).
    orca speech-dispatcher at-spi2-core python3-pyatspi
    # The shells whose completions the command line installs (tests/packaging).
    zsh fish
    # The desktop's colour scheme as a desktop gives it: the XDG desktop portal with its GTK
    # back end, which reads GNOME's colour-scheme key from a private dconf service, set with
    # gsettings (tests/desktop_integration).
    xdg-desktop-portal xdg-desktop-portal-gtk dconf-service libglib2.0-bin gsettings-desktop-schemas
)
if ! $for_run; then
    packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        sudo=()
    else
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A build folder configured before some tools were installed looks for them again.
if [ ! -f "$build_dir/build.ninja" ] || ((${#missing[@]})); then
    # shellcheck disable=SC2086
    cmake -S "$here" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELTRANE_WERROR=ON \
        ${VELTRANE_CMAKE_ARGS:-}
fi
if $for_run; then
    cmake --build "$build_dir" -j "$(nproc)" --target veltrane-ilvex veltraned-sim notifu \
        veltrane veltrane_docs
else
    cmake --build "$build_dir" -j "$(nproc)"
fi
