// SPDX-License-Identifier: MIT
// station_check.h - the station check: every setting as the filter will use it, and the usual mistakes.
//
// The check reads the station's "TAGREPLY.CFG" through the filter's own
// reading operations, so that it sees each setting, the known list and the
// no-acknowledgement list exactly as a run would. It prints one line per
// setting and list, and one line per mistake found, marked "error:" (the
// filter will not do what the operator meant) or "warning:" (it may not),
// each with what to do about it; a mistake on a line of the configuration
// names that line first ("TAGREPLY.CFG:7: error: ...").
#pragma once

#include <cstddef>

#include "platform/platform.h"

inline constexpr int kCheckSound = 0;      // nothing to report
inline constexpr int kCheckFindings = 1;   // warnings or errors found
inline constexpr int kCheckNoStation = 2;  // no configuration to check

struct CheckOptions {
  bool quiet = false;          // the findings alone, nothing for a sound station (-q)
  const char* user = nullptr;  // judge reading and writing as this user (--user NAME)
};

// The report goes out as it is made, however long: only a few lines are
// held at a time.
inline constexpr std::size_t kReportHeld = 4096;
struct Report {
  platform::File out;  // where it goes: standard output, or a file
  bool quiet = false;
  char held[kReportHeld];
  std::size_t size = 0;
  int errors = 0;
  int warnings = 0;
};

// Checks the station in the current folder; writes the report (lines ended
// with the platform's own line end) to `report.out`, and gives the exit
// status.
int CheckStation(Report& report, const CheckOptions& options = {});
