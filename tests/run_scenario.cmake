# run_scenario.cmake - runs one end-to-end scenario against the built program.
#
# A scenario is a folder:
#   args     the command line of each run, one run a line (may be empty)
#   before/  the station folder before the runs
#   after/   every file of the station folder after them, byte for byte
#   status   the exit status of the last run (default 0)
#   stdout   what the last run prints (default nothing)
#   stderr   what the last run writes to standard error (default nothing);
#            under an emulator the system's own reason at the end of the
#            line, which is in the words of that system, is not compared
# The stub compressor is placed in the station as TPK-COMP.EXE unless the
# scenario has a file named no-compressor. In expected files, the date and
# time of an acknowledgement read DD/MM/YYYY and hh:mm:ss, and the location
# of a fatal-error line XXXX:XXXX.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/station)
if(IS_DIRECTORY ${SCENARIO}/before)
  file(COPY ${SCENARIO}/before/ DESTINATION ${WORK}/station)
endif()
if(NOT EXISTS ${SCENARIO}/no-compressor)
  file(COPY_FILE ${STUB} ${WORK}/station/TPK-COMP.EXE)
endif()

set(runs "")
if(EXISTS ${SCENARIO}/args)
  file(STRINGS ${SCENARIO}/args runs)
endif()
if(runs STREQUAL "")
  set(runs "-")  # one run without arguments
endif()

set(emulator ${EMULATOR})
foreach(run IN LISTS runs)
  set(arguments "")
  if(NOT run STREQUAL "-")
    separate_arguments(arguments UNIX_COMMAND "${run}")
  endif()
  execute_process(COMMAND ${emulator} ${TAGREPLY} ${arguments}
    WORKING_DIRECTORY ${WORK}/station
    OUTPUT_FILE ${WORK}/stdout
    ERROR_FILE ${WORK}/stderr
    RESULT_VARIABLE status)
endforeach()

set(expected_status 0)
if(EXISTS ${SCENARIO}/status)
  file(STRINGS ${SCENARIO}/status expected_status LIMIT_COUNT 1)
endif()
set(failures "")
if(NOT status STREQUAL expected_status)
  string(APPEND failures "exit status ${status}, expected ${expected_status}\n")
endif()

find_program(DIFF diff)

# Compares one produced file with its expected form.
function(compare expected actual label)
  file(READ ${expected} want)
  file(READ ${actual} got)
  if(want MATCHES "DD/MM/YYYY|XXXX:XXXX")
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

if(EXISTS ${SCENARIO}/stdout)
  compare(${SCENARIO}/stdout ${WORK}/stdout "standard output")
else()
  file(SIZE ${WORK}/stdout printed)
  if(NOT printed EQUAL 0)
    file(READ ${WORK}/stdout text)
    string(APPEND failures "standard output not empty: ${text}\n")
  endif()
endif()

if(EXISTS ${SCENARIO}/stderr)
  file(READ ${SCENARIO}/stderr want_error)
  file(READ ${WORK}/stderr got_error)
  if(EMULATOR)
    string(REPLACE "\r\n" "\n" got_error "${got_error}")
    string(REGEX REPLACE "(^|\n)(tagreply: [^\n]*): [^:\n]*\n" "\\1\\2: REASON\n" want_error "${want_error}")
    string(REGEX REPLACE "(^|\n)(tagreply: [^\n]*): [^:\n]*\n" "\\1\\2: REASON\n" got_error "${got_error}")
  endif()
  if(NOT want_error STREQUAL got_error)
    string(APPEND failures "standard error differs:\n  expected: ${want_error}  got:      ${got_error}")
  endif()
else()
  file(SIZE ${WORK}/stderr written)
  if(NOT written EQUAL 0)
    file(READ ${WORK}/stderr text)
    string(APPEND failures "standard error not empty: ${text}\n")
  endif()
endif()

file(GLOB_RECURSE produced RELATIVE ${WORK}/station ${WORK}/station/*)
list(REMOVE_ITEM produced TPK-COMP.EXE)
set(wanted "")
if(IS_DIRECTORY ${SCENARIO}/after)
  file(GLOB_RECURSE wanted RELATIVE ${SCENARIO}/after ${SCENARIO}/after/*)
endif()
foreach(name IN LISTS wanted)
  if(EXISTS ${WORK}/station/${name})
    compare(${SCENARIO}/after/${name} ${WORK}/station/${name} ${name})
  else()
    string(APPEND failures "${name} is missing\n")
  endif()
endforeach()
foreach(name IN LISTS produced)
  if(NOT name IN_LIST wanted)
    string(APPEND failures "${name} should not be there\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "scenario failed:\n${failures}")
endif()
