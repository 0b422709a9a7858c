// SPDX-License-Identifier: MIT
// station_check.cpp - the station check: every setting as the filter will use it, and the usual mistakes.
#include "check/station_check.h"

#include "check/check_report.h"
#include "check/config_findings.h"
#include "check/folder_findings.h"
#include "check/list_findings.h"
#include "check/rights.h"
#include "config/config_file.h"

namespace {

// On a system that tells letter cases apart, a configuration saved as
// "tagreply.cfg" or the like is not the one the filter opens.
void HintAtCaseOfConfig() {
  constexpr std::string_view kCapitals = kConfigName;
  char name[16] = {};
  std::size_t letters = 0;
  for (char c : kCapitals) letters += c >= 'A' && c <= 'Z' ? 1 : 0;
  for (unsigned variant = 1; variant < (1U << letters); ++variant) {
    unsigned bit = 0;
    for (std::size_t i = 0; i < kCapitals.size(); ++i) {
      char c = kCapitals[i];
      bool letter = c >= 'A' && c <= 'Z';
      name[i] = letter && ((variant >> bit) & 1U) != 0 ? static_cast<char>(c + 32) : c;
      bit += letter ? 1 : 0;
    }
    if (!platform::Inspect(name).exists) continue;
    Hint({Quoted(std::string_view(name)).View(), " exists: the filter looks for the name in capitals, ", kConfigName,
          "; rename it"});
    return;
  }
}

// No configuration the check can read: what there is instead.
bool ReportNoConfiguration() {
  platform::FileFacts config = Facts(kConfigName);
  if (config.exists && config.regular && config.readable) return false;
  NothingToCheck({"no configuration: TAGREPLY.CFG ",
                  !config.exists    ? "does not exist"
                  : config.folder   ? "is a folder"
                  : !config.regular ? "is no regular file"
                                    : "cannot be read by ",
                  !config.exists || config.folder || !config.regular ? "" : Who(), " in this folder"});
  if (!config.exists) HintAtCaseOfConfig();
  return true;
}

void CheckSetting(int i, const SettingsRead& read) {
  const LineText& value = read.values[i];
  long line = read.lines[i];
  bool automatic = ParseListMode(read.values[7]) == ListMode::Automatic;
  switch (i) {
    case 0:
      CheckLastMessage(value, line);
      break;
    case 1:
      CheckOwnCall(value, line);
      break;
    case 2:
      CheckAckFile(value, line);
      CheckAckFileIsNoOther(read);
      break;
    case 3:
      CheckLogo(4, value, line, {kHeaderLogoLines, "", "in every message"});
      break;
    case 4:
      CheckLogo(5, value, line,
                automatic ? LogoUse{0, " in list mode A", "for new recipients"}
                          : LogoUse{kManualNewcomerLogoLines, " in list mode M", "for new recipients"});
      break;
    case 5:
      CheckLogo(6, value, line, {kKnownLogoLines, "", "for known recipients"});
      break;
    case 6:
      CheckLogo(7, value, line, {kAckLogoLines, "", "in every acknowledgement"});
      break;
    default:
      CheckListMode(value, line);
      break;
  }
}

}  // namespace

int CheckStation(Report& report, const CheckOptions& options) {
  report.quiet = options.quiet;
  StartReport(report);
  if (!JudgeAs(options.user)) {
    NothingToCheck({"no user ", Quoted(std::string_view(options.user)).View(),
                    " whose rights this system gives by owner, group and mode: the check cannot judge as that user"});
    return StopReport(kCheckNoStation);
  }
  if (ReportNoConfiguration()) return StopReport(kCheckNoStation);
  if (JudgesAsRootUnasked()) {
    Line({"note: this check runs as root, who may read and write every file, so what it says of reading and writing ",
          "is root's: give --user NAME to judge as the host's user"});
  }
  // The mistake that moves the settings on comes first; what follows from
  // it says so. A file that ends early lacks settings that are not checked
  // one by one.
  const bool firstLineMoved = CheckBytes();
  if (firstLineMoved) FollowFromFirstLine();
  SettingsRead read = ReadSettings();
  int shift = FindShift(read);
  for (int i = 0; i < kSettingCount; ++i) {
    if (i == shift) {
      ReportShift(read, shift);
      if (!firstLineMoved) FollowFrom(read.lines[shift]);
    }
    if (read.ended[i]) {
      ReportMissingSetting(i + 1);
    } else {
      CheckSetting(i, read);
    }
  }
  if (shift == kSettingCount) CheckKinds(read);

  KnownList known = ReadKnownList();
  ReportKnownList(known);
  CheckKnownEntries();
  if (known.endedByComment) ReadNoAckList();
  CloseSettings();

  CheckCompressor();
  CheckFolder();
  CheckWorkFiles();
  return FinishReport();
}
