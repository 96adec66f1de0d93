# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread
# model, which std::thread needs):
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs are linked statically, so each .exe needs nothing beyond
# Windows' own DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVOLSK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVOLSK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVOLSK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVOLSK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVOLSK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLL beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 10 and later: the wide-character API as the program uses it.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

# Test programs run under Wine here.
find_program(TAVOLSK_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(TAVOLSK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVOLSK_WINE})
endif()
