# SPDX-License-Identifier: MIT
# changelog.cmake - turns NEWS.md into the Debian package's changelog.
#
# NEWS.md holds one section per release, newest first:
#
#   ## 1.0.0 (2026-12-24)
#
#   - An item, wrapped at 76 characters,
#     its further lines indented by two blanks.
#
# Each section becomes one changelog entry of the native package, dated at
# noon UTC of its day. The newest section must be the project's version, so
# that a release cannot go out with the changelog of the one before.

# Day of the week, 0 for Sunday (Sakamoto's method).
function(_tagreply_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(${out} ${weekday} PARENT_SCOPE)
endfunction()

function(tagreply_changelog news package version maintainer out_file)
  file(READ ${news} text)
  # Plain lines: neither a list separator nor a bracket may reach CMake's lists.
  string(ASCII 29 semicolon)
  string(ASCII 30 open)
  string(ASCII 31 close)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REGEX MATCHALL "[^\n]*\n" lines "${text}")

  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(changelog "")
  set(entry "")
  set(first "")
  set(lineno 0)
  foreach(line IN LISTS lines)
    math(EXPR lineno "${lineno} + 1")
    string(REGEX REPLACE "\n$" "" line "${line}")
    if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(release ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(day_of_month ${CMAKE_MATCH_4})
      set(month_text ${CMAKE_MATCH_3})
      string(REGEX REPLACE "^0" "" month "${month_text}")
      string(REGEX REPLACE "^0" "" day "${day_of_month}")
      if(entry)
        string(APPEND changelog "${entry}\n${trailer}\n\n")
      endif()
      if(NOT first)
        set(first ${release})
      endif()
      _tagreply_weekday(${year} ${month} ${day} weekday)
      list(GET days ${weekday} day_name)
      math(EXPR month_index "${month} - 1")
      list(GET months ${month_index} month_name)
      set(entry "${package} (${release}) unstable; urgency=medium\n\n")
      set(trailer " -- ${maintainer}  ${day_name}, ${day_of_month} ${month_name} ${year} 12:00:00 +0000")
    elseif(line MATCHES "^## ")
      message(FATAL_ERROR "${news}:${lineno}: a release heading reads \"## <version> (<yyyy-mm-dd>)\"")
    elseif(release AND line MATCHES "^- (.*)$")
      string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
    elseif(release AND line MATCHES "^  ([^ ].*)$")
      string(APPEND entry "    ${CMAKE_MATCH_1}\n")
    elseif(release AND NOT line STREQUAL "")
      message(FATAL_ERROR "${news}:${lineno}: a release holds only items (\"- \") and their further lines")
    endif()
    string(LENGTH "${line}" length)
    if(release AND length GREATER 76)
      message(FATAL_ERROR "${news}:${lineno}: the line is longer than 76 characters")
    endif()
  endforeach()
  if(NOT first)
    message(FATAL_ERROR "${news}: no release section")
  endif()
  if(NOT first STREQUAL version)
    message(FATAL_ERROR "${news}: the newest release is ${first}, the project is ${version}")
  endif()
  string(APPEND changelog "${entry}\n${trailer}\n")
  string(REPLACE "${semicolon}" ";" changelog "${changelog}")
  string(REPLACE "${open}" "[" changelog "${changelog}")
  string(REPLACE "${close}" "]" changelog "${changelog}")
  # Rewritten only when it changed, so that an unchanged one installs as before.
  file(WRITE ${out_file}.new "${changelog}")
  file(COPY_FILE ${out_file}.new ${out_file} ONLY_IF_DIFFERENT)
  file(REMOVE ${out_file}.new)
endfunction()
