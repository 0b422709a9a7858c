// SPDX-License-Identifier: MIT
// check_report.h - how the station check words and reports its findings.
//
// Every line of the report goes through here: a plain line for what a
// setting or list is taken as, and an "error:" or "warning:" line for each
// mistake, which the summary at the end counts. Values from the station
// are shown quoted, so that blanks and emptiness show.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "check/station_check.h"
#include "text/line_text.h"

// Begins the report in `report`; the lines below go to it.
void StartReport(Report& report);
// Adds words to the line in progress.
void Add(std::string_view text);
// Ends a line made of these words, with the platform's own line end.
void Line(std::initializer_list<std::string_view> words);
void Error(std::initializer_list<std::string_view> words);
void Warning(std::initializer_list<std::string_view> words);
// The summary line, and the exit status that goes with it.
int FinishReport();

// Numbers for the report, each in a buffer of its own.
struct Number {
  char digits[24];
  std::size_t size = 0;
  explicit Number(long long value);
  [[nodiscard]] std::string_view View() const { return {digits, size}; }
};

// A value as the report shows it: quoted, so that blanks and emptiness show.
struct Quoted {
  char text[kLineTextCapacity + 2];
  std::size_t size = 0;
  explicit Quoted(std::string_view value);
  explicit Quoted(const LineText& value) : Quoted(::View(value)) {}
  [[nodiscard]] std::string_view View() const { return {text, size}; }
};
