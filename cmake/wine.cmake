# SPDX-License-Identifier: MIT
# wine.cmake - runs the Windows programs of a cross build under Wine: the
# emulator of the tests. Looked up only when the tests are on, so that a
# release build needs no Wine.
#
# A 64-bit build runs under Wine's 64-bit loader itself where Debian keeps
# it: with the 32-bit Wine installed too, the `wine` command starts the
# 32-bit loader, which hands a 64-bit program on to another process, and a
# user break sent to the filter would no longer reach it.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(WINE64_LOADER NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
endif()
if(WINE64_LOADER)
  set(WINE_PROGRAM ${WINE64_LOADER})
else()
  find_program(WINE_PROGRAM NAMES wine wine64 REQUIRED)
endif()
# With address randomisation on, Wine now and then fails to start a process
# ("failed to map the shared user data"); setarch -R turns it off for Wine
# and everything Wine starts.
find_program(SETARCH_PROGRAM setarch)
if(SETARCH_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SETARCH_PROGRAM} x86_64 -R ${WINE_PROGRAM})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
