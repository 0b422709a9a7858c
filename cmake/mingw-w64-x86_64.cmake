# SPDX-License-Identifier: MIT
# mingw-w64-x86_64.cmake - cross-builds the native Windows program with
# Debian's MinGW-w64. Configuring and building need no Wine: the tests,
# which run under it, look it up (cmake/wine.cmake) when they are on.
#
# The -posix compilers: the win32 thread model lacks std::thread and
# std::mutex, which GoogleTest needs. The programs are linked statically,
# libstdc++, libgcc and winpthread included, so that they need nothing but
# the system's own DLLs at a station.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
