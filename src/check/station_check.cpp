// SPDX-License-Identifier: MIT
// station_check.cpp - the station check: every setting as the filter will use it, and the usual mistakes.
#include "check/station_check.h"

#include "check/check_report.h"
#include "check/config_findings.h"
#include "check/folder_findings.h"
#include "config/config_file.h"

int CheckStation(Report& report) {
  StartReport(report);
  platform::FileFacts config = platform::Inspect(kConfigName);
  if (!config.exists || config.folder || !config.readable) {
    Line({"no configuration: TAGREPLY.CFG ",
          !config.exists  ? "does not exist"
          : config.folder ? "is a folder"
                          : "cannot be read by this user",
          " in this folder"});
    return kCheckNoStation;
  }
  CheckBytes();

  // The values as mode E takes them: the keyword NOLOGO in any case.
  LineText values[kSettingCount];
  bool ended[kSettingCount] = {};
  OpenConfig();
  for (int i = 0; i < kSettingCount; ++i) {
    ended[i] = Eof(Config());
    values[i] = ReadSetting();
  }
  for (int i = 3; i < 7; ++i) NormaliseLogoKeyword(values[i]);
  bool automatic = ParseListMode(values[7]) == ListMode::Automatic;

  // A file that ends early has its finding in CheckShift; the settings it
  // lacks are not checked one by one.
  for (int i = 0; i < kSettingCount; ++i) {
    if (ended[i]) {
      ReportMissingSetting(i + 1);
      continue;
    }
    switch (i) {
      case 0:
        CheckLastMessage(values[0]);
        break;
      case 1:
        CheckOwnCall(values[1]);
        break;
      case 2:
        CheckAckFile(values[2]);
        break;
      case 3:
        CheckLogo(4, values[3], 4, " (4 at most, in every message)");
        break;
      case 4:
        CheckLogo(5, values[4], automatic ? 0 : 12,
                  automatic ? " (all in list mode A, for new recipients)"
                            : " (12 at most in list mode M, for new recipients)");
        break;
      case 5:
        CheckLogo(6, values[5], 4, " (4 at most, for known recipients)");
        break;
      case 6:
        CheckLogo(7, values[6], 3, " (3 at most, in every acknowledgement)");
        break;
      default:
        CheckListMode(values[7]);
        break;
    }
  }
  CheckShift(values, ended);

  KnownList known = ReadKnownList();
  ReportKnownList(known);
  if (known.endedByComment) ReadNoAckList();
  CloseConfig();

  CheckCompressor();
  CheckFolder();

  return FinishReport();
}

std::string_view ReportText(const Report& report) { return {report.text, report.size}; }
