# SPDX-License-Identifier: MIT
# install-docs.cmake - the install step's part that depends on where it installs.
#
# Run by `cmake --install` and by CPack after the files are in place, with the
# real prefix in CMAKE_INSTALL_PREFIX (DESTDIR, if set, is only where they go).
# It writes every manual page of doc/ with the version in its footer and the
# paths under that prefix, gzips the pages and the changelog as Debian wants
# them (gzip -9n: no name, no time stamp), and takes the compiler's comment
# section out of a stripped program. Set before it runs: TAGREPLY_VERSION,
# TAGREPLY_PAGES, TAGREPLY_CHANGELOG, TAGREPLY_WORK, TAGREPLY_MANDIR,
# TAGREPLY_DOCDIR, TAGREPLY_BINDIR, TAGREPLY_PROGRAM (the filter's file
# name), TAGREPLY_RUN_EXAMPLE (whether it runs here),
# TAGREPLY_GZIP and TAGREPLY_OBJCOPY.

function(_tagreply_under_prefix dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# Where a file of the installed tree lands (DESTDIR in front).
function(_tagreply_staged path out)
  set(${out} "$ENV{DESTDIR}${path}" PARENT_SCOPE)
endfunction()

function(_tagreply_gzip from to)
  _tagreply_staged("${to}" staged)
  get_filename_component(folder "${staged}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  message(STATUS "Installing: ${staged}")
  execute_process(COMMAND ${TAGREPLY_GZIP} -9n -c "${from}" OUTPUT_FILE "${staged}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${from} failed")
  endif()
  file(CHMOD "${staged}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # The manifest lists the files as under the prefix, without DESTDIR.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${to}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

_tagreply_under_prefix("${TAGREPLY_MANDIR}" mandir)
_tagreply_under_prefix("${TAGREPLY_DOCDIR}" docdir)
_tagreply_under_prefix("${TAGREPLY_BINDIR}" bindir)
file(MAKE_DIRECTORY "${TAGREPLY_WORK}")

# The fatal-error line the pages show, as this very program prints it: mode
# "E" in a folder without TAGREPLY.CFG. The location moves whenever the
# code does, so the page's own copy of it may be older than the program.
set(fatal_example "")
if(TAGREPLY_RUN_EXAMPLE)
  _tagreply_staged("${bindir}/${TAGREPLY_PROGRAM}" program)
  set(folder "${TAGREPLY_WORK}/no-configuration")
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${program}" E 00101.MSG 00101.CMP WORKING_DIRECTORY "${folder}"
                  OUTPUT_VARIABLE out ERROR_QUIET)
  if(out MATCHES "^(Runtime error 002 at [0-9A-F][0-9A-F][0-9A-F][0-9A-F]:[0-9A-F][0-9A-F][0-9A-F][0-9A-F]\\.)")
    set(fatal_example "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "${program} in a folder without TAGREPLY.CFG printed \"${out}\"")
  endif()
  file(REMOVE_RECURSE "${folder}")
endif()

# The pages name the paths of the Debian package; a different prefix gets its own.
foreach(page IN LISTS TAGREPLY_PAGES)
  get_filename_component(name "${page}" NAME)
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section "${name}")
  file(READ "${page}" text)
  string(REGEX REPLACE "(^|\n)\\.Os[^\n]*" "\\1.Os tagreply ${TAGREPLY_VERSION}" text "${text}")
  string(REPLACE "/usr/share/doc/tagreply" "${docdir}" text "${text}")
  string(REPLACE "/usr/bin/" "${bindir}/" text "${text}")
  if(fatal_example)
    string(REGEX REPLACE "(^|\n)Runtime error 002 at [0-9A-F:]+\\.(\n|$)" "\\1${fatal_example}\\2" text "${text}")
  endif()
  file(WRITE "${TAGREPLY_WORK}/${name}" "${text}")
  _tagreply_gzip("${TAGREPLY_WORK}/${name}" "${mandir}/man${section}/${name}.gz")
endforeach()

_tagreply_gzip("${TAGREPLY_CHANGELOG}" "${docdir}/changelog.gz")

# Stripping leaves the compilers' version strings; Debian's own packages drop
# them. Every program installed to bin/ before this step, whoever added it.
if(CMAKE_INSTALL_DO_STRIP AND TAGREPLY_OBJCOPY)
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(FIND "${installed}" "${bindir}/" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    _tagreply_staged("${installed}" staged)
    execute_process(COMMAND ${TAGREPLY_OBJCOPY} --remove-section=.comment "${staged}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "objcopy could not take the comment section out of ${staged}")
    endif()
  endforeach()
endif()
