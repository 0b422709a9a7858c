# SPDX-License-Identifier: MIT
# mingw-w64-i686.cmake - cross-builds the native 32-bit Windows programs
# with Debian's MinGW-w64 (cmake/mingw-w64.cmake): the build that a DOS
# host can call, since only 32-bit Windows runs DOS programs (NTVDM).
#
# They must start on Windows XP SP3, the oldest Windows such stations run:
# the headers offer nothing newer than XP (_WIN32_WINNT 0x0501), and the
# programs' headers ask for XP's version (5.1) as the oldest system and
# subsystem, which is what an XP loader checks. doc/windows-x86-imports.txt
# lists what they import and the oldest Windows each function needs;
# .ci/steps/36-windows-x86.sh holds the programs to that list.
#
# The compilers' default target is i686 (-march=pentiumpro, no SSE): no
# flag here asks for more, so the byte scans' vector paths are not built
# and the portable one serves every processor.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--major-os-version,5,--minor-os-version,1,--major-subsystem-version,5,--minor-subsystem-version,1")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
