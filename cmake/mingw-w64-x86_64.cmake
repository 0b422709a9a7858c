# SPDX-License-Identifier: MIT
# mingw-w64-x86_64.cmake - cross-builds the native Windows program with
# Debian's MinGW-w64 and runs what it builds (tests included) under Wine.
#
# The -posix compilers: the win32 thread model lacks std::thread and
# std::mutex, which GoogleTest needs. The program is linked statically, so
# tagreply.exe needs nothing but the system's own DLLs at a station.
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

find_program(WINE_PROGRAM NAMES wine wine64 REQUIRED)
# With address randomisation on, Wine now and then fails to start a process
# ("failed to map the shared user data"); setarch -R turns it off for Wine
# and everything Wine starts.
find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SETARCH_PROGRAM} x86_64 -R ${WINE_PROGRAM})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
