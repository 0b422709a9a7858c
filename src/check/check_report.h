// SPDX-License-Identifier: MIT
// check_report.h - how the station check words and reports its findings.
//
// Every line of the report goes through here: a plain line for what a
// setting or list is taken as, and an "error:" or "warning:" line for each
// mistake, which the summary at the end counts. A mistake on a line of the
// configuration names it first; one that follows from an earlier mistake
// says so at its end. Values from the station are shown quoted, so that
// blanks and emptiness show, and in their shown form, so that no byte of
// them reaches the terminal as a control.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "check/station_check.h"
#include "text/line_text.h"

// Begins the report in `report`; the lines below go to it.
void StartReport(Report& report);
// The words of a plain line, which a quiet report leaves out; Line ends it
// with the platform's own line end.
void Part(std::initializer_list<std::string_view> words);
void Line(std::initializer_list<std::string_view> words);
// Findings: counted, and in a quiet report too. `line` is the line of the
// configuration the finding is about.
void Error(std::initializer_list<std::string_view> words);
void Warning(std::initializer_list<std::string_view> words);
void ErrorAt(long line, std::initializer_list<std::string_view> words);
void WarningAt(long line, std::initializer_list<std::string_view> words);
// A line under a finding that says more of it, indented.
void Hint(std::initializer_list<std::string_view> words);
// A line that says why there is nothing to check; in a quiet report too.
void NothingToCheck(std::initializer_list<std::string_view> words);
// From here on, the findings on lines of the configuration follow from the
// mistake on `line` and say so; 0 ends that.
void FollowFrom(long line);
// The same for a mistake on line 1 that the file must be mended at first:
// the findings that follow from it say so instead of what to do, since
// mending a line that only follows would damage the file further.
void FollowFromFirstLine();
// The summary line, and the exit status that goes with it.
int FinishReport();
// Sends out what is held and gives `status`, for a check that stops early.
int StopReport(int status);

// Numbers for the report, each in a buffer of its own.
struct Number {
  char digits[24];
  std::size_t size = 0;
  explicit Number(long long value);
  [[nodiscard]] std::string_view View() const { return {digits, size}; }
};

// A value as the report shows it: quoted, with each byte that is not shown
// as it is replaced by "?".
struct Quoted {
  char text[kLineTextCapacity + 2];
  std::size_t size = 0;
  explicit Quoted(std::string_view value);
  explicit Quoted(const LineText& value) : Quoted(::View(value)) {}
  [[nodiscard]] std::string_view View() const { return {text, size}; }
};
