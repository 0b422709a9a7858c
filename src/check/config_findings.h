// SPDX-License-Identifier: MIT
// config_findings.h - what the station check finds in "TAGREPLY.CFG": its bytes, its settings, its lists.
//
// Each finding reads the configuration as the filter reads it and reports
// what the filter will take it as, and each mistake, on the line where it
// stands, with what to do.
#pragma once

#include <string_view>

#include "config/config_file.h"
#include "text/line_text.h"

inline constexpr int kShownEntries = 5;

// The bytes of the whole file: a byte-order mark, and mixed line ends.
// True when marks in front of line 1 make it a setting, which moves the
// settings on: every later finding on a line then follows from line 1.
bool CheckBytes();

// The eight settings as mode "E" reads them, each with its line.
struct SettingsRead {
  LineText values[kSettingCount];
  bool ended[kSettingCount] = {};  // the file ends before this setting
  long lines[kSettingCount] = {};  // where it stands (for one that is missing, the last line)
};
// Opens the configuration and reads its settings; CloseSettings closes it.
SettingsRead ReadSettings();
void CloseSettings();

// The first setting that moves every one after it a place on (the file
// ends before it, it is an empty line, or it was meant as a comment), or
// kSettingCount; and its finding, which comes before all that follow from it.
int FindShift(const SettingsRead& read);
void ReportShift(const SettingsRead& read, int shift);

// Settings 1 to 8, one finding each.
void CheckLastMessage(const LineText& value, long line);
void CheckOwnCall(const LineText& value, long line);
void CheckAckFile(const LineText& value, long line);
// An acknowledgement file that is the configuration itself or a logo file.
void CheckAckFileIsNoOther(const SettingsRead& read);
// Settings 4 to 7: the logo file and how many of its lines are used.
struct LogoUse {
  int most = 0;               // lines used at most, 0 for all
  std::string_view mode;      // the list mode it depends on, if it does (" in list mode M")
  std::string_view messages;  // which messages get it ("for new recipients")
};
void CheckLogo(int number, const LineText& value, long line, const LogoUse& use);
void CheckListMode(const LineText& value, long line);
// The setting's line of the report when the file ends before it.
void ReportMissingSetting(int number);
// A value that looks like another setting's: one may be missing above it.
void CheckKinds(const SettingsRead& read);
