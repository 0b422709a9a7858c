# SPDX-License-Identifier: MIT
# manual_example.cmake - the fatal-error line that tagreply(1) shows as its
# example is the one this build prints for it: mode E in a folder without
# TAGREPLY.CFG. A change that moves the location behind "at" must bring the
# page along, or a sysop who compares the two is misled.
#
#   cmake -DTAGREPLY=<program> -DPAGE=<doc/tagreply.1> -DWORK=<folder>
#         [-DEMULATOR=<emulator>] -P manual_example.cmake

cmake_minimum_required(VERSION 3.25)

file(STRINGS ${PAGE} shown REGEX "^Runtime error [0-9][0-9][0-9] at [0-9A-F:]+\\.$")
list(LENGTH shown count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${PAGE} shows ${count} fatal-error lines, expected one: ${shown}")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${EMULATOR} ${TAGREPLY} E mail/00101.MSG
  WORKING_DIRECTORY ${WORK}
  OUTPUT_VARIABLE printed
  ERROR_QUIET
  RESULT_VARIABLE status)
string(REGEX REPLACE "\r?\n$" "" printed "${printed}")
if(NOT printed STREQUAL shown OR NOT status EQUAL 2)
  message(FATAL_ERROR "${PAGE} shows \"${shown}\"; this build prints \"${printed}\" with status ${status}")
endif()
