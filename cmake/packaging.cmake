# SPDX-License-Identifier: MIT
# packaging.cmake - what `cmake --install` puts where, and the Debian
# package that CPack builds from it: the same files either way, under the
# prefix given (/usr/local unless told) or under /usr in the package.
#
#   cmake --install <build dir> --strip [--prefix <prefix>]
#   cpack --config <build dir>/CPackConfig.cmake -G DEB
#
# The program goes to bin/, the manual pages (every page in doc/, gzipped, the
# version in their footer) to share/man/man<section>, and the licence, the
# changelog, the README and the sample station with its demo to
# share/doc/tagreply, where `examples/demo` finds the station beside itself.
# HACKING.md is for those who change the program: it stays with the sources
# and the source release, and no package holds it.

include(GNUInstallDirs)
include(cmake/changelog.cmake)

set(TAGREPLY_MAINTAINER "tagreply maintainers <maintainers@users.noreply.c-seed-d9aa82f8.example>"
    CACHE STRING "Maintainer field of the Debian package")

install(TARGETS tagreply tagreply-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/station DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS examples/demo DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The licence, as Debian's machine-readable copyright file.
file(READ LICENSE licence)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" licence_terms "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REGEX REPLACE "\n" "\n " licence_terms "${licence_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/package/copyright.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${TAGREPLY_MAINTAINER}

Files: *
Copyright: 2026 The tagreply developers
License: MIT

License: MIT
 ${licence_terms}
")
file(COPY_FILE ${PROJECT_BINARY_DIR}/package/copyright.new ${PROJECT_BINARY_DIR}/package/copyright ONLY_IF_DIFFERENT)
file(REMOVE ${PROJECT_BINARY_DIR}/package/copyright.new)
install(FILES ${PROJECT_BINARY_DIR}/package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog, from NEWS.md; configuring again when either source changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS NEWS.md LICENSE)
tagreply_changelog(${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_NAME} ${PROJECT_VERSION}
                   "${TAGREPLY_MAINTAINER}" ${PROJECT_BINARY_DIR}/package/changelog)

# Every page in doc/, whoever added it.
file(GLOB tagreply_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.[1-9])
find_program(TAGREPLY_GZIP gzip REQUIRED)
# The installed program shows the pages' example of a fatal error, where it runs.
if(CMAKE_CROSSCOMPILING)
  set(tagreply_run_example OFF)
else()
  set(tagreply_run_example ON)
endif()
install(CODE "
  set(TAGREPLY_VERSION \"${PROJECT_VERSION}\")
  set(TAGREPLY_PAGES \"${tagreply_pages}\")
  set(TAGREPLY_CHANGELOG \"${PROJECT_BINARY_DIR}/package/changelog\")
  set(TAGREPLY_WORK \"${PROJECT_BINARY_DIR}/package/pages\")
  set(TAGREPLY_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(TAGREPLY_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(TAGREPLY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TAGREPLY_PROGRAM \"$<TARGET_FILE_NAME:tagreply>\")
  set(TAGREPLY_RUN_EXAMPLE \"${tagreply_run_example}\")
  set(TAGREPLY_GZIP \"${TAGREPLY_GZIP}\")
  set(TAGREPLY_OBJCOPY \"${CMAKE_OBJCOPY}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install-docs.cmake\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
# One version number: the one in project().
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT ${TAGREPLY_MAINTAINER})
set(CPACK_STRIP_FILES ON)
# The install step sees the package's own prefix, /usr, so that the pages
# name the paths the package installs to.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAGREPLY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies on the C and C++ runtime are read from the program itself
# (dpkg-shlibdeps, from the package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary (the project's description) in front, indents
# every line and marks the empty line between the paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tagreply sits between the host software of a packet-radio BBS station and
its message compressor, TPK-COMP.EXE, and is called with the compressor's
own arguments. On outgoing mail it adds the station's logo texts, keeps a
list of known recipients and asks for an acknowledgement on private mail;
on incoming mail it answers such a request with an acknowledgement message
that the host sends back to the sender.

A sample station and a demo script are in /usr/share/doc/tagreply/examples.")

include(CPack)
