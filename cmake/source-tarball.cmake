# SPDX-License-Identifier: MIT
# source-tarball.cmake - the source release, tagreply-<version>.tar.gz: the
# files git tracks in the commit checked out, under a folder of that name,
# so that no build folder, no state of a run and nothing generated goes in,
# whatever else lies in the source tree. The tarball builds and passes the
# tests without git. Its folders are 755 and its files 644 (755 where git
# keeps them executable), not git's group-writable default.
#
#   cmake --build <build dir> --target source-tarball    # <build dir>/tagreply-<version>.tar.gz
#
# A tree without git (an unpacked tarball) has no such target.

find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  set(tagreply_source_name ${PROJECT_NAME}-${PROJECT_VERSION})
  add_custom_target(source-tarball
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} -c tar.umask=0022 archive --format=tar.gz
            --prefix=${tagreply_source_name}/ -o ${PROJECT_BINARY_DIR}/${tagreply_source_name}.tar.gz HEAD
    COMMENT "The source release ${tagreply_source_name}.tar.gz, from the commit checked out"
    VERBATIM)
endif()
