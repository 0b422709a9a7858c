# SPDX-License-Identifier: MIT
# windows-text.cmake - one text file of the Windows zip, with CR LF line
# ends, as Windows' own editors expect them: a copy of FROM, or, with
# RENDERER set, the manual page FROM rendered as plain text, the version in
# its footer. Run at build time by cmake/windows-package.cmake.
#
# A page is rendered as Windows reads it: its lines from a comment line
# `.\" posix-only` to `.\" end posix-only` (commands and paths that only
# POSIX has) are left out, and each comment line `.\" windows: LINE` gives
# LINE, Windows' own words in their place. The installed POSIX pages show
# the first and not the second, since both markers are comments there.
#
#   cmake -DFROM=<file> -DTO=<file> [-DRENDERER=<mandoc or groff> -DVERSION=<v>]
#         -P windows-text.cmake

cmake_minimum_required(VERSION 3.25)

file(READ "${FROM}" text)
if(RENDERER)
  string(REGEX REPLACE "(^|\n)\\.Os[^\n]*" "\\1.Os tagreply ${VERSION}" text "${text}")
  # Each part on its own: the markers become bytes that no page holds.
  string(ASCII 1 part_begin)
  string(ASCII 2 part_end)
  string(REPLACE "\n.\\\" posix-only\n" "\n${part_begin}" text "${text}")
  string(REPLACE "\n.\\\" end posix-only\n" "${part_end}\n" text "${text}")
  string(REGEX REPLACE "${part_begin}[^${part_begin}${part_end}]*${part_end}\n" "" text "${text}")
  if(text MATCHES "[${part_begin}${part_end}]")
    message(FATAL_ERROR "${FROM}: a posix-only part without its end, or inside another")
  endif()
  string(REPLACE "\n.\\\" windows: " "\n" text "${text}")
  file(WRITE "${TO}.page" "${text}")
  get_filename_component(renderer "${RENDERER}" NAME)
  if(renderer MATCHES "^groff")
    # grotty: no colour or bold escapes, no overstriking.
    set(command "${RENDERER}" -mdoc -T ascii -P -cbou "${TO}.page")
  else()
    set(command "${RENDERER}" -T ascii "${TO}.page")
  endif()
  execute_process(COMMAND ${command} OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  file(REMOVE "${TO}.page")
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${renderer} could not render ${FROM}: ${errors}")
  endif()
  # Bold and underlined letters come as overstrikes ("x BS x", "_ BS x"),
  # which an editor shows as garbage: the letter alone stays.
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TO}" "${text}")
