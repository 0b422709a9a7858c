// SPDX-License-Identifier: MIT
// config_file.cpp - reading the configuration file.
#include "config/config_file.h"

#include "text/run_log.h"

namespace {

TextReader gConfig;

// The known list runs to the next comment line, which is read too, or to
// the end of the file. Inside it an empty line is an entry: only "#" ends it.
constexpr char kListEnd = '#';

}  // namespace

TextReader& Config() { return gConfig; }

bool IsCommentLine(const LineText& line, bool afterComment) {
  return CharAt(line, 1) == '#' || (line.size == 0 && afterComment);
}

void OpenConfig(Site site) { OpenReadHere(gConfig, kConfigName, LineEnds::CrOrLf, site); }

LineText ReadSetting(Site site) {
  bool afterComment = false;
  for (;;) {
    LineText line = ReadLine(gConfig, site);
    if (!IsCommentLine(line, afterComment)) return line;
    afterComment = true;
    if (Eof(gConfig, site)) return {};
  }
}

void OpenLogo(LineText& setting, TextReader& logo, LineEnds ends) {
  if (!LogoInUse(setting)) return;
  // An empty name would be standard input: no logo there.
  FileName name = ToFileName(setting);
  if (setting.size > 0 && TryOpenRead(logo, name.chars, ends)) return;
  // The run log tells a logo that is meant but missing from one switched
  // off with NOLOGO, whose words name no file.
  if (setting.size == 0) {
    LogNote({"a logo setting is empty: none used"});
  } else {
    LogNote(
        {"logo ", View(setting), platform::Inspect(name.chars).exists ? " cannot be read" : " missing", ": none used"});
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

RecipientStatus KnownStatus(const LineText& call, Site site) {
  bool found = UpperText(ReadSetting(site)) == call;
  if (SkipListTo(gConfig, kListEnd, View(call), site)) found = true;
  return found ? RecipientStatus::Known : RecipientStatus::NotKnown;
}

void SkipKnownList(Site site) {
  ReadSetting(site);
  SkipListTo(gConfig, kListEnd, {}, site);
}

void CloseConfig(Site site) { Close(gConfig, site); }
