# SPDX-License-Identifier: MIT
# mingw-w64-x86_64.cmake - cross-builds the native 64-bit Windows programs
# with Debian's MinGW-w64 (cmake/mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
