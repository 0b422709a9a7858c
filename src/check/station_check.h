// SPDX-License-Identifier: MIT
// station_check.h - the station check: every setting as the filter will use it, and the usual mistakes.
//
// The check reads the station's "TAGREPLY.CFG" through the filter's own
// reading operations, so that it sees each setting, the known list and the
// no-acknowledgement list exactly as a run would. It prints one line per
// setting and list, and one line per mistake found, marked "error:" (the
// filter will not do what the operator meant) or "warning:" (it may not),
// each with what to do about it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

inline constexpr int kCheckSound = 0;      // nothing to report
inline constexpr int kCheckFindings = 1;   // warnings or errors found
inline constexpr int kCheckNoStation = 2;  // no configuration to check
inline constexpr std::size_t kReportCapacity = std::size_t{64} * 1024;

struct Report {
  char text[kReportCapacity];
  std::size_t size = 0;
  int errors = 0;
  int warnings = 0;
};

// Checks the station in the current folder; fills `report` (lines ended
// with the platform's own line end) and gives the exit status.
int CheckStation(Report& report);

// The report's text.
std::string_view ReportText(const Report& report);
