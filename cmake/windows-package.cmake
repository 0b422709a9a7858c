# SPDX-License-Identifier: MIT
# windows-package.cmake - the Windows programs' version resource, and the
# zip that a sysop unpacks: tagreply-<version>-windows-x86_64.zip from a
# 64-bit build, tagreply-<version>-windows-x86.zip from a 32-bit one, built
# by CPack's ZIP generator from what `cmake --install` puts in place.
#
#   cmake --workflow --preset windows-release
#   cmake --workflow --preset windows-x86-release
#
# The zip holds, with no folder of its own around them (its README.txt
# says to unpack it into C:\tagreply, which its commands then name), both
# programs, README.txt (the Windows guide, doc/windows-readme.txt),
# LICENSE.txt and NEWS.txt, the manual pages as plain text in doc/
# (rendered at build time with mandoc, or groff where mandoc is missing, as
# Windows reads them: see cmake/windows-text.cmake), and the sample station
# in examples/station. The texts have CR LF line ends. The sample station
# has no compressor: the host's own stays at the station.

enable_language(RC)

# Explorer shows the version resource under the file's properties.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE tagreply_rc_licence LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE tagreply_rc_copyright REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?[0-9, -]+ " "" tagreply_rc_holders "${tagreply_rc_copyright}")
string(APPEND tagreply_rc_copyright ". ${tagreply_rc_licence}, see LICENSE.txt")
set(tagreply_rc_description_tagreply "${PROJECT_DESCRIPTION}")
set(tagreply_rc_description_tagreply-check "Station check: what tagreply does with a station's configuration")
foreach(tagreply_rc_program IN ITEMS tagreply tagreply-check)
  set(tagreply_rc_description "${tagreply_rc_description_${tagreply_rc_program}}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
                 ${PROJECT_BINARY_DIR}/version/${tagreply_rc_program}.rc @ONLY)
  target_sources(${tagreply_rc_program} PRIVATE ${PROJECT_BINARY_DIR}/version/${tagreply_rc_program}.rc)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)

# The texts, with CR LF line ends, and the pages rendered.
find_program(TAGREPLY_MANDOC mandoc)
find_program(TAGREPLY_GROFF groff)
if(TAGREPLY_MANDOC)
  set(tagreply_renderer ${TAGREPLY_MANDOC})
elseif(TAGREPLY_GROFF)
  set(tagreply_renderer ${TAGREPLY_GROFF})
else()
  message(FATAL_ERROR "The zip's manual pages need mandoc or groff (apt-get install mandoc)")
endif()
set(tagreply_zip_texts "")
set(tagreply_zip_pages "")
set(tagreply_text_script ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake)
# The programs carry the MinGW-w64 runtime's start-up code and its thread
# library, linked in statically; their licences ask that the notices go
# with every copy. Debian's packaging collects them all in one file.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(tagreply_runtime_package mingw-w64-x86-64-dev)
else()
  set(tagreply_runtime_package mingw-w64-i686-dev)
endif()
set(TAGREPLY_RUNTIME_NOTICES /usr/share/doc/${tagreply_runtime_package}/copyright
    CACHE FILEPATH "The MinGW-w64 runtime's copyright notices, for the zip's THIRD-PARTY.txt")
# The guide names this version and this zip.
configure_file(${PROJECT_SOURCE_DIR}/doc/windows-readme.txt ${PROJECT_BINARY_DIR}/zip-source/README.txt @ONLY)
set(tagreply_zip_sources ${PROJECT_BINARY_DIR}/zip-source/README.txt:README.txt LICENSE:LICENSE.txt NEWS.md:NEWS.txt)
if(EXISTS ${TAGREPLY_RUNTIME_NOTICES})
  list(APPEND tagreply_zip_sources ${TAGREPLY_RUNTIME_NOTICES}:THIRD-PARTY.txt)
else()
  message(WARNING "No ${TAGREPLY_RUNTIME_NOTICES}: the zip goes without the runtime's notices, which "
                  "its licences ask for (set TAGREPLY_RUNTIME_NOTICES)")
endif()
foreach(pair IN LISTS tagreply_zip_sources)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT IS_ABSOLUTE ${from})
    set(from ${PROJECT_SOURCE_DIR}/${from})
  endif()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/zip/${to}
    COMMAND ${CMAKE_COMMAND} -DFROM=${from} -DTO=${PROJECT_BINARY_DIR}/zip/${to}
            -P ${tagreply_text_script}
    DEPENDS ${from} ${tagreply_text_script}
    VERBATIM)
  list(APPEND tagreply_zip_texts ${PROJECT_BINARY_DIR}/zip/${to})
endforeach()
# Every page in doc/, whoever added it.
file(GLOB tagreply_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.[1-9])
foreach(page IN LISTS tagreply_pages)
  get_filename_component(name ${page} NAME)
  set(to ${PROJECT_BINARY_DIR}/zip/doc/${name}.txt)
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -DFROM=${page} -DTO=${to} -DRENDERER=${tagreply_renderer}
            -DVERSION=${PROJECT_VERSION} -P ${tagreply_text_script}
    DEPENDS ${page} ${tagreply_text_script}
    VERBATIM)
  list(APPEND tagreply_zip_pages ${to})
endforeach()
add_custom_target(tagreply_zip_texts ALL DEPENDS ${tagreply_zip_texts} ${tagreply_zip_pages})

# Everything at the top of the zip's folder, where the sysop finds it.
install(TARGETS tagreply tagreply-check RUNTIME DESTINATION .)
install(FILES ${tagreply_zip_texts} DESTINATION .)
install(FILES ${tagreply_zip_pages} DESTINATION doc)
install(DIRECTORY examples/station DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
# One version number: the one in project().
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
