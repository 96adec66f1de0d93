# Shared by scripts/run and scripts/test: the packages the build needs and
# one configured build tree.

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build"

BUILD_PACKAGES="cmake ninja-build g++ qt6-base-dev qt6-translations-l10n fonts-dejavu-core fonts-liberation"
# The window test on a real X server: Xvfb and openbox, xdotool for input,
# xprop and xwininfo to read the screen, the accessibility bus to read the
# window.
DISPLAY_TEST_PACKAGES="xvfb openbox xdotool x11-utils dbus-daemon at-spi2-core python3-pyatspi"

configure() {
    # Configure once; later runs let Ninja re-run CMake when a list changes.
    if [ ! -f "$BUILD/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD" -G Ninja "$@"
    fi
}
