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

# The Windows cross build (MinGW-w64), beside the native one.
BUILD_WINDOWS="$ROOT/build-windows"
WINDOWS_PACKAGES="cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest"

configure_windows() {
    if [ ! -f "$BUILD_WINDOWS/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD_WINDOWS" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
    fi
}
