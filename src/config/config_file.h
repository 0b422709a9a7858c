// SPDX-License-Identifier: MIT
// config_file.h - the station's configuration file "TAGREPLY.CFG".
//
// One text file holds all settings and all lasting state: the settings of
// kSettingRows, the known list of recipients, and the no-acknowledgement
// list. It is read as one sequence: each reader takes the open file and goes
// on from where the one before left.
//
// A comment line starts with "#"; an empty line right under a comment line
// belongs to that comment. Any other empty line is a value.
#pragma once

#include <iterator>

#include "text/station.h"
#include "text/text_file.h"

enum class ListMode { Automatic, Manual };
enum class RecipientStatus { NotKnown = 1, Known = 2 };

// What a setting's value is: the program treats each kind alike.
enum class SettingKind { Number, Call, FileName, Logo, ListMode };

struct Settings {
  LineText LastMessage;
  LineText OwnCall;
  LineText AckFile;
  LineText HeaderLogo;
  LineText NewcomerLogo;
  LineText KnownLogo;
  LineText AckLogo;
  LineText ListMode;
};

// The settings in the order the file holds them, from its first line on.
struct SettingRow {
  int number;  // as the operator counts them
  const char* name;
  SettingKind kind;
  LineText Settings::*field;
};

inline constexpr SettingRow kSettingRows[] = {
    {1, "last message", SettingKind::Number, &Settings::LastMessage},
    {2, "own call", SettingKind::Call, &Settings::OwnCall},
    {3, "acknowledgement file", SettingKind::FileName, &Settings::AckFile},
    {4, "header logo", SettingKind::Logo, &Settings::HeaderLogo},
    {5, "newcomer logo", SettingKind::Logo, &Settings::NewcomerLogo},
    {6, "known logo", SettingKind::Logo, &Settings::KnownLogo},
    {7, "acknowledgement logo", SettingKind::Logo, &Settings::AckLogo},
    {8, "list mode", SettingKind::ListMode, &Settings::ListMode},
};
inline constexpr int kSettingCount = static_cast<int>(std::size(kSettingRows));

// The row that fills `field`.
constexpr int RowOf(const LineText Settings::*field) {
  for (int row = 0; row < kSettingCount; ++row) {
    if (kSettingRows[row].field == field) return row;
  }
  return -1;
}

// Which settings' lines were longer than a text holds, by row.
struct SettingCuts {
  bool cut[kSettingCount] = {};
};

// The open configuration file.
TextReader& Config();

bool IsCommentLine(const LineText& line, bool afterComment);

// A byte-order mark in front of the first line is no part of it: the
// configuration is read as if it were absent, and a rewrite keeps it.
// Opens the configuration and gives it, standing at its first line.
TextReader& OpenConfig(Site site = Site::current());
// Back to the configuration's first line; true when it has a mark.
bool ReopenConfig(Site site = Site::current());
// The lines that OpenConfig, ReopenConfig, the setting readers and
// NextKnownEntry have read so far: after setting 1 is read, the line that
// it stands on.
long SettingLinesRead();
// Stops the run before it changes or reads anything of the station's, when
// the station folder is one where another user could rename the host's
// files onto the program's own names or the configuration's: written by
// other users without the sticky bit, or owned by another user.
void RefuseUnsafeStationFolder(Site site = Site::current());
// The next line that is no comment line; the empty text at the end.
LineText ReadSetting(Site site = Site::current());
// Fills the settings of the rows from `first` (counted from 0) up to
// `end` from the next lines of `config`; after the last, it stands at the
// known list.
SettingCuts ReadSettings(TextReader& config, Settings& settings, int first = 0, int end = kSettingCount,
                         Site site = Site::current());
// Opens the logo named by `setting` unless it is "NOLOGO"; a logo that
// cannot be opened turns the setting into "NOLOGO".
void OpenLogo(LineText& setting, TextReader& logo, LineEnds ends = LineEnds::CrOrLf);
bool LogoInUse(const LineText& setting);
// The keyword tests of settings that the outgoing step uppercases: the
// value stays a file name as written, only "NOLOGO" is recognised in any case.
void NormaliseLogoKeyword(LineText& setting);
ListMode ParseListMode(const LineText& setting);
// Both read the known list from where `config` stands and leave it behind
// the comment line that ends the list, where the no-acknowledgement list
// begins.
RecipientStatus KnownStatus(TextReader& config, const LineText& call, Site site = Site::current());
void SkipKnownList(TextReader& config, Site site = Site::current());
// The same list entry by entry, for a reader that looks at each: the first
// entry is the next line that is no comment line (the empty text at the
// end of the file); from there on each line is one, up to the comment
// line that ends the list, which is read too, or the end of the file.
struct KnownWalk {
  bool started = false;
  bool done = false;
  bool endedByComment = false;
};
bool NextKnownEntry(TextReader& config, KnownWalk& walk, LineText& entry, Site site = Site::current());
void CloseConfig(Site site = Site::current());

// The rewrite: one whole new copy under its temporary name, brought to
// stable storage and moved over "TAGREPLY.CFG" in one step, so the
// configuration is never absent.
//
// Replaces setting 1 by `name` and, when `newRecipient` is given, makes it
// the second entry of the known list, in the same one copy: the file is
// always the old or the new one. Returns with the configuration closed.
void RecordLastMessage(const LineText& name, const LineText* newRecipient = nullptr);
// Before a recipient joins the known list: a copy that an interrupted run
// of an older version left under the name it used goes. Nothing is written
// there any more, so what cannot be removed (a folder) stays for the
// station check to name.
void RemoveOldRecipientCopy();
