# SPDX-License-Identifier: MIT
# mingw-w64.cmake - what both Windows toolchain files share: Debian's
# MinGW-w64 for the triplet MINGW_TRIPLET, which the including file sets
# (cmake/mingw-w64-x86_64.cmake, cmake/mingw-w64-i686.cmake). Configuring
# and building need no Wine: the tests, which run under it, look it up
# (cmake/wine.cmake) when they are on.
#
# The -posix compilers: the win32 thread model lacks std::thread and
# std::mutex, which GoogleTest needs. The programs are linked statically,
# libstdc++, libgcc and winpthread included, so that they need nothing but
# the system's own DLLs at a station.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

string(PREPEND CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ")
