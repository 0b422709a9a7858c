# SPDX-License-Identifier: MIT
# wine.cmake - runs the Windows programs of a cross build under Wine: the
# emulator of the tests. Looked up only when the tests are on, so that a
# release build needs no Wine.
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
