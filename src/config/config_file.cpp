// SPDX-License-Identifier: MIT
// config_file.cpp - reading the configuration file.
#include "config/config_file.h"

#include "text/run_log.h"

namespace {

TextReader gConfig;
long gLinesRead = 0;

// The known list runs to the next comment line, which is read too, or to
// the end of the file. Inside it an empty line is an entry: only "#" ends it.
constexpr char kListEnd = '#';

}  // namespace

TextReader& Config() { return gConfig; }

bool IsCommentLine(const LineText& line, bool afterComment) {
  return CharAt(line, 1) == '#' || (line.size == 0 && afterComment);
}

TextReader& OpenConfig(Site site) {
  OpenReadHere(gConfig, kConfigName, LineEnds::CrOrLf, site);
  SkipByteOrderMark(gConfig, site);
  gLinesRead = 0;
  return gConfig;
}

bool ReopenConfig(Site site) {
  Reopen(gConfig, site);
  gLinesRead = 0;
  return SkipByteOrderMark(gConfig, site);
}

long SettingLinesRead() { return gLinesRead; }

void RefuseUnsafeStationFolder(Site site) {
  if (!platform::IsUnsafe(platform::JudgeFolder("."))) return;
  Fatal(platform::kAccessDenied,
        Doing{.action = "using",
              .file = "the station folder",
              .why = "other users may rename or remove the host's files in it (it is theirs, or they may write it and "
                     "it has no sticky bit): give it the sticky bit (chmod +t), or take their write permission away"},
        site);
}

namespace {

LineText NextSetting(TextReader& config, Site site) {
  bool afterComment = false;
  for (;;) {
    LineText line = ReadLine(config, site);
    ++gLinesRead;
    if (!IsCommentLine(line, afterComment)) return line;
    afterComment = true;
    if (Eof(config, site)) {
      config.lineCut = false;
      return {};
    }
  }
}

}  // namespace

LineText ReadSetting(Site site) { return NextSetting(gConfig, site); }

SettingCuts ReadSettings(TextReader& config, Settings& settings, int first, int end, Site site) {
  SettingCuts cuts;
  for (int row = first; row < end; ++row) {
    settings.*kSettingRows[row].field = NextSetting(config, site);
    cuts.cut[row] = config.lineCut;
  }
  return cuts;
}

void OpenLogo(LineText& setting, TextReader& logo, LineEnds ends) {
  if (!LogoInUse(setting)) return;
  // An empty name would be standard input: no logo there.
  FileName name = ToFileName(setting);
  if (setting.size == 0) {
    LogNote({"a logo setting is empty: none used"});
    setting = MakeText("NOLOGO");
    return;
  }
  platform::Status status = OpenReadStatus(logo, name.chars, ends);
  if (status == platform::kOk) return;
  // The run log tells a logo that is meant but missing from one switched
  // off with NOLOGO, whose words name no file. One refused by the rules
  // for what other users may plant (a link of another user's, a FIFO, a
  // device) is told on standard error as well, with the reason: the host
  // sees the message go out without it, and only the operator can mend it.
  if (status == platform::kFileNotFound || status == platform::kPathNotFound) {
    LogNote({"logo ", View(setting), " missing: none used"});
  } else if (platform::Refused()) {
    char reason[200];
    platform::SystemReason(status, reason, sizeof reason);
    LogNote({"logo ", View(setting), " refused (", reason, "): none used"});
    WarnOperator({"logo ", View(setting), " not used: ", reason});
  } else {
    LogNote({"logo ", View(setting), " cannot be read: none used"});
  }
  setting = MakeText("NOLOGO");
}

bool LogoInUse(const LineText& setting) { return !(setting == "NOLOGO"); }

void NormaliseLogoKeyword(LineText& setting) {
  if (UpperText(setting) == "NOLOGO") setting = MakeText("NOLOGO");
}

ListMode ParseListMode(const LineText& setting) {
  return UpperText(setting) == "A" ? ListMode::Automatic : ListMode::Manual;
}

RecipientStatus KnownStatus(TextReader& config, const LineText& call, Site site) {
  bool found = UpperText(NextSetting(config, site)) == call;
  if (SkipListTo(config, kListEnd, View(call), site)) found = true;
  return found ? RecipientStatus::Known : RecipientStatus::NotKnown;
}

void SkipKnownList(TextReader& config, Site site) {
  NextSetting(config, site);
  SkipListTo(config, kListEnd, {}, site);
}

bool NextKnownEntry(TextReader& config, KnownWalk& walk, LineText& entry, Site site) {
  if (walk.done) return false;
  if (!walk.started) {
    walk.started = true;
    entry = NextSetting(config, site);
    return true;
  }
  if (Eof(config, site)) {
    walk.done = true;
    return false;
  }
  entry = ReadLine(config, site);
  ++gLinesRead;
  if (CharAt(entry, 1) == kListEnd) {
    walk.done = walk.endedByComment = true;
    return false;
  }
  return true;
}

void CloseConfig(Site site) { Close(gConfig, site); }
