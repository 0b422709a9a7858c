# SPDX-License-Identifier: MIT
# hardening.cmake - the compiler and linker flags Debian builds its packages with.
#
# Taken from dpkg-buildflags (package dpkg-dev) with every hardening feature
# on: fortified string and memory functions, the stack protector, read-only
# relocations bound at start-up, and a position-independent program. Where
# dpkg-buildflags is missing (another distribution), the same flags as
# Debian 12 gives them stand in.

find_program(TAGREPLY_DPKG_BUILDFLAGS dpkg-buildflags)

function(tagreply_debian_flags kind fallback out)
  set(flags "${fallback}")
  if(TAGREPLY_DPKG_BUILDFLAGS)
    # Run from the source tree, so that the prefix map it adds names the
    # tree and the program carries no build machine's folders.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${TAGREPLY_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(NOT TAGREPLY_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: Debian 12's hardening flags are used")
endif()
tagreply_debian_flags(CPPFLAGS "-Wdate-time -D_FORTIFY_SOURCE=2" cppflags)
tagreply_debian_flags(CXXFLAGS "-g -O2 -fstack-protector-strong -Wformat -Werror=format-security" cxxflags)
tagreply_debian_flags(LDFLAGS "-Wl,-z,relro -Wl,-z,now" ldflags)
message(STATUS "Hardening: ${cppflags} ${cxxflags}; linking with ${ldflags}")
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})

# A statically linked program is not position-independent.
if(NOT TAGREPLY_STATIC)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
