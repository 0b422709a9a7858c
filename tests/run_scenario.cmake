# SPDX-License-Identifier: MIT
# run_scenario.cmake - runs one end-to-end scenario against the built program.
#
# A scenario is a folder. Its station starts as the shared one (BASE, the
# folder base-station beside this script), changed by:
#   without  the shared station's files this one lacks, one a line
#   before/  the files this station holds in place of, or beside, them
# and then:
#   args     the command line of each run, one run a line (may be empty)
#   after/   each file the runs change or make, as it must be after them,
#            byte for byte; every other file of the station must come out
#            exactly as it went in, and no other file may appear
#   status   the exit status of the last run (default 0)
#   stdout   what the last run prints (default nothing)
#   stderr   what the last run writes to standard error (default nothing);
#            under an emulator the system's own reason at the end of the
#            line, which is in the words of that system, is not compared
#   windows-only  present where the case holds for Windows alone (its
#            own ways, such as "/?"); the POSIX builds leave it out
# The stub compressor is placed in the station as TPK-COMP.EXE unless the
# scenario has a file named no-compressor, or one named compressor that
# says "the program itself" (a link to the program under test) or "a copy
# of the program" (its copy). Each run is ended, with every process it
# started, after 30 seconds, or after SELF_TIMEOUT seconds (3 unless set)
# where the compressor is the program: a filter that starts itself over
# and over, a few hundred processes a second, is stopped there, and the
# processes it may have (RLIMIT_NPROC) are few where the system holds a
# user to that limit (not root). The station folder's own name in standard
# error and the run log reads STATION. In expected files, the date and
# time of an acknowledgement read DD/MM/YYYY and hh:mm:ss, the location of a
# fatal-error line XXXX:XXXX, and in LASTACK.TMP the time of change of the
# decoded message MODIFIED (the time the test wrote it) and the time of the
# acknowledgement YYYY MM DD hh mm ss, and the program's version X.Y.Z. A
# standard output without a CR is a text of the program's own, whose lines
# end as the platform's do: under an emulator its CR LF ends read as LF.

cmake_minimum_required(VERSION 3.25)

if(NOT BASE)
  get_filename_component(BASE ${CMAKE_CURRENT_LIST_DIR}/base-station ABSOLUTE)
endif()

find_program(DIFF diff)

# Compares one produced file with its expected form.
function(compare expected actual label)
  file(READ ${expected} want)
  file(READ ${actual} got)
  if(want MATCHES "DD/MM/YYYY|XXXX:XXXX|^[0-9]+ MODIFIED |X\\.Y\\.Z")
    string(REPLACE "${VERSION}" "X.Y.Z" got "${got}")
    string(REGEX REPLACE "^([0-9]+) [0-9]+ " "\\1 MODIFIED " got "${got}")
    string(REGEX REPLACE "\n([0-9]+) [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+" "\n\\1 YYYY MM DD hh mm ss" got "${got}")
    string(REGEX REPLACE "on [0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9] at local time [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\."
           "on DD/MM/YYYY at local time hh:mm:ss." got "${got}")
    string(REGEX REPLACE "^Runtime error ([0-9][0-9][0-9]) at [0-9A-F][0-9A-F][0-9A-F][0-9A-F]:[0-9A-F][0-9A-F][0-9A-F][0-9A-F]\\."
           "Runtime error \\1 at XXXX:XXXX." got "${got}")
    if(NOT want STREQUAL got)
      file(WRITE ${WORK}/normalised "${got}")
      set(actual ${WORK}/normalised)
    endif()
  else()
    file(READ ${expected} want HEX)
    file(READ ${actual} got HEX)
  endif()
  if(NOT want STREQUAL got)
    string(APPEND failures "${label} differs\n")
    if(DIFF)
      execute_process(COMMAND ${DIFF} -u --text ${expected} ${actual} OUTPUT_VARIABLE delta)
      string(REPLACE "\r" "^M" delta "${delta}")
      string(APPEND failures "${delta}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Each scenario runs three times: as it is, with a run log "TAGREPLY.LOG"
# (whose lines must be those in the file log, the date and time masked),
# and with a log that cannot be written (a folder of that name). The
# station comes out of all three byte for byte the same.
set(failures "")
file(REMOVE_RECURSE ${WORK})
foreach(variant IN ITEMS plain log "unwritable log")
  string(REPLACE " " "-" folder "${variant}")
  set(OUT ${WORK}/${folder})
  set(STATION ${OUT}/station)
  set(label_prefix "")
  if(NOT variant STREQUAL "plain")
    set(label_prefix "with ${variant}: ")
  endif()
  # The station as it goes in, kept aside to judge what the runs left alone.
  set(INITIAL ${OUT}/initial)
  file(COPY ${BASE}/ DESTINATION ${INITIAL})
  if(EXISTS ${SCENARIO}/without)
    file(STRINGS ${SCENARIO}/without lacking)
    foreach(name IN LISTS lacking)
      file(REMOVE ${INITIAL}/${name})
    endforeach()
  endif()
  if(IS_DIRECTORY ${SCENARIO}/before)
    # file(COPY) leaves alone a file that carries the same time as the one
    # it would copy, as a checkout may give both: the shared one goes first.
    file(GLOB_RECURSE replaced RELATIVE ${SCENARIO}/before ${SCENARIO}/before/*)
    foreach(name IN LISTS replaced)
      file(REMOVE ${INITIAL}/${name})
    endforeach()
    file(COPY ${SCENARIO}/before/ DESTINATION ${INITIAL})
  endif()
  file(GLOB_RECURSE initial RELATIVE ${INITIAL} ${INITIAL}/*)
  list(REMOVE_ITEM initial TPK-COMP.EXE TAGREPLY.LOG)
  file(MAKE_DIRECTORY ${STATION})
  if(variant STREQUAL "log")
    file(WRITE ${STATION}/TAGREPLY.LOG "")
  elseif(variant STREQUAL "unwritable log")
    file(MAKE_DIRECTORY ${STATION}/TAGREPLY.LOG)
  endif()
  file(COPY ${INITIAL}/ DESTINATION ${STATION})
  # The station's folders are the host's alone, whatever the umask and
  # whatever mode the copy took from the scenario's folders (a tree checked
  # out or unpacked under umask 002 has them group-writable): the filter
  # refuses a folder that others may write and that has no sticky bit.
  file(CHMOD_RECURSE ${STATION} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(compressor "")
  if(EXISTS ${SCENARIO}/compressor)
    file(STRINGS ${SCENARIO}/compressor compressor LIMIT_COUNT 1)
  endif()
  if(compressor STREQUAL "the program itself")
    file(CREATE_LINK ${TAGREPLY} ${STATION}/TPK-COMP.EXE SYMBOLIC)
  elseif(compressor STREQUAL "a copy of the program")
    file(COPY_FILE ${TAGREPLY} ${STATION}/TPK-COMP.EXE)
  elseif(NOT EXISTS ${SCENARIO}/no-compressor)
    file(COPY_FILE ${STUB} ${STATION}/TPK-COMP.EXE)
  endif()

  set(runs "")
  if(EXISTS ${SCENARIO}/args)
    file(STRINGS ${SCENARIO}/args runs)
  endif()
  if(runs STREQUAL "")
    set(runs "-")  # one run without arguments
  endif()

  # timeout ends the whole process group it started, grandchildren too.
  set(emulator ${EMULATOR})
  set(seconds 30)
  if(NOT compressor STREQUAL "")
    set(seconds 3)
    if(SELF_TIMEOUT)
      set(seconds ${SELF_TIMEOUT})
    endif()
    find_program(PRLIMIT prlimit)
    if(PRLIMIT AND NOT EMULATOR)
      set(emulator ${PRLIMIT} --nproc=64)
    endif()
  endif()
  # CMake's own time limit ends only the process it started, so it comes
  # later than that of timeout, which ends the group.
  set(limit ${seconds})
  find_program(TIMEOUT timeout)
  if(TIMEOUT)
    set(emulator ${TIMEOUT} -s KILL ${seconds} ${emulator})
    math(EXPR limit "${seconds} + 30")
  endif()
  foreach(run IN LISTS runs)
    set(arguments "")
    if(NOT run STREQUAL "-")
      separate_arguments(arguments UNIX_COMMAND "${run}")
    endif()
    execute_process(COMMAND ${emulator} ${TAGREPLY} ${arguments}
      WORKING_DIRECTORY ${STATION}
      OUTPUT_FILE ${OUT}/stdout
      ERROR_FILE ${OUT}/stderr
      TIMEOUT ${limit}
      RESULT_VARIABLE status)
  endforeach()
  file(REAL_PATH ${STATION} station_path)
  set(station_names "${station_path}")
  if(EMULATOR)
    string(REPLACE "/" "\\" windows_path "${station_path}")
    list(APPEND station_names "Z:${windows_path}")
  endif()

  set(expected_status 0)
  if(EXISTS ${SCENARIO}/status)
    file(STRINGS ${SCENARIO}/status expected_status LIMIT_COUNT 1)
  endif()
  if(NOT status STREQUAL expected_status)
    string(APPEND failures "${label_prefix}exit status ${status}, expected ${expected_status}\n")
  endif()

  if(EXISTS ${SCENARIO}/stdout)
    set(printed ${OUT}/stdout)
    file(READ ${SCENARIO}/stdout want_output)
    if(EMULATOR AND NOT want_output MATCHES "\r")
      file(READ ${OUT}/stdout got_output)
      string(REPLACE "\r\n" "\n" got_output "${got_output}")
      set(printed ${OUT}/stdout-native)
      file(WRITE ${printed} "${got_output}")
    endif()
    compare(${SCENARIO}/stdout ${printed} "${label_prefix}standard output")
  else()
    file(SIZE ${OUT}/stdout printed)
    if(NOT printed EQUAL 0)
      file(READ ${OUT}/stdout text)
      string(APPEND failures "${label_prefix}standard output not empty: ${text}\n")
    endif()
  endif()

  if(EXISTS ${SCENARIO}/stderr)
    file(READ ${SCENARIO}/stderr want_error)
    file(READ ${OUT}/stderr got_error)
    foreach(name IN LISTS station_names)
      string(REPLACE "${name}" "STATION" got_error "${got_error}")
    endforeach()
    if(EMULATOR)
      string(REPLACE "\r\n" "\n" got_error "${got_error}")
      string(REGEX REPLACE "(^|\n)(tagreply: [^\n]*): [^:\n]*\n" "\\1\\2: REASON\n" want_error "${want_error}")
      string(REGEX REPLACE "(^|\n)(tagreply: [^\n]*): [^:\n]*\n" "\\1\\2: REASON\n" got_error "${got_error}")
    endif()
    if(NOT want_error STREQUAL got_error)
      string(APPEND failures "${label_prefix}standard error differs:\n  expected: ${want_error}  got:      ${got_error}")
    endif()
  else()
    file(SIZE ${OUT}/stderr written)
    if(NOT written EQUAL 0)
      file(READ ${OUT}/stderr text)
      string(APPEND failures "${label_prefix}standard error not empty: ${text}\n")
    endif()
  endif()

  file(GLOB_RECURSE produced RELATIVE ${STATION} ${STATION}/*)
  list(REMOVE_ITEM produced TPK-COMP.EXE TAGREPLY.LOG)
  set(wanted "")
  if(IS_DIRECTORY ${SCENARIO}/after)
    file(GLOB_RECURSE wanted RELATIVE ${SCENARIO}/after ${SCENARIO}/after/*)
  endif()
  foreach(name IN LISTS wanted)
    if(EXISTS ${STATION}/${name})
      compare(${SCENARIO}/after/${name} ${STATION}/${name} "${label_prefix}${name}")
    else()
      string(APPEND failures "${label_prefix}${name} is missing\n")
    endif()
  endforeach()
  foreach(name IN LISTS produced)
    if(name IN_LIST wanted)
      continue()
    elseif(name IN_LIST initial)
      compare(${INITIAL}/${name} ${STATION}/${name} "${label_prefix}${name}")
    else()
      string(APPEND failures "${label_prefix}${name} should not be there\n")
    endif()
  endforeach()
  foreach(name IN LISTS initial)
    if(NOT name IN_LIST wanted AND NOT name IN_LIST produced)
      string(APPEND failures "${label_prefix}${name} is missing\n")
    endif()
  endforeach()

  if(variant STREQUAL "log")
    file(READ ${STATION}/TAGREPLY.LOG got_log)
    string(REGEX REPLACE "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] \"" "YYYY-MM-DD hh:mm:ss \"" got_log "${got_log}")
    foreach(name IN LISTS station_names)
      string(REPLACE "${name}" "STATION" got_log "${got_log}")
    endforeach()
    set(want_log "")
    if(EXISTS ${SCENARIO}/log)
      file(READ ${SCENARIO}/log want_log)
    endif()
    if(EMULATOR)
      string(REPLACE "\r\n" "\n" got_log "${got_log}")
      string(REGEX REPLACE "(stopped: error [^\n]*): [^:\n]*\n" "\\1: REASON\n" got_log "${got_log}")
      string(REGEX REPLACE "(stopped: error [^\n]*): [^:\n]*\n" "\\1: REASON\n" want_log "${want_log}")
    endif()
    if(NOT want_log STREQUAL got_log)
      file(WRITE ${OUT}/log "${got_log}")
      string(APPEND failures "run log differs:\n  expected: ${want_log}  got:      ${got_log}")
    endif()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "scenario failed:\n${failures}")
endif()
