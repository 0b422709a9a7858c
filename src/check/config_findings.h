// SPDX-License-Identifier: MIT
// config_findings.h - what the station check finds in "TAGREPLY.CFG": its bytes, its settings, its lists.
//
// Each finding reads the configuration as the filter reads it and reports
// what the filter will take it as, and each mistake with what to do.
#pragma once

#include "text/line_text.h"

inline constexpr int kSettingCount = 8;
inline constexpr int kShownEntries = 5;

// The bytes of the whole file: a byte-order mark, and mixed line ends.
void CheckBytes();

// Setting 1 to 8, one each.
void CheckLastMessage(const LineText& value);
void CheckOwnCall(const LineText& value);
void CheckAckFile(const LineText& value);
// Settings 4 to 7: the logo file and how many of its lines are used
// (`most`, 0 for all), in `most_words`.
void CheckLogo(int number, const LineText& value, int most, std::string_view most_words);
void CheckListMode(const LineText& value);
// A setting missing or moved on: the file ends early, an empty line is a
// value, or a value looks like another setting's.
void CheckShift(const LineText (&values)[kSettingCount], bool (&ended)[kSettingCount]);
// The setting's line of the report when the file ends before it.
void ReportMissingSetting(int number);

struct KnownList {
  int entries = 0;
  LineText first[kShownEntries];
  bool endedByComment = false;
  bool holdsSegment = false;
  LineText segment;  // the first entry that is a segment
};

// The known list from where the settings end; the file is left where the
// no-acknowledgement list begins, when a comment line ends the known list.
KnownList ReadKnownList();
void ReportKnownList(const KnownList& list);
// Each line of the no-acknowledgement list as the filter compares it.
void ReadNoAckList();
