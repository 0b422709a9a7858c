# packaging.cmake - what `cmake --install` puts where, and the Debian
# package that CPack builds from it.
#
#   cmake --install <build dir> --prefix /usr/local
#   cpack --config <build dir>/CPackConfig.cmake -G DEB
#
# The program goes to bin/, the manual pages to share/man/man1 and man5, and
# the sample station with its demo to share/doc/tagreply/examples, where
# `examples/demo` finds the station beside itself.

include(GNUInstallDirs)

install(TARGETS tagreply RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/tagreply.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/tagreply.cfg.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The station's stand-in compressor must stay executable, or the demo's
# compressor run would fail (unnoticed, as the host's own would).
install(DIRECTORY examples/station DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)
install(PROGRAMS examples/demo DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(TAGREPLY_MAINTAINER "tagreply maintainers <maintainers@users.noreply.c-seed-d9aa82f8.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
# One version number: the one in project().
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT ${TAGREPLY_MAINTAINER})
set(CPACK_STRIP_FILES ON)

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
