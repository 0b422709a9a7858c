// SPDX-License-Identifier: MIT
// config_file.h - the station's configuration file "TAGREPLY.CFG".
//
// One text file holds all settings and all lasting state: eight settings,
// the known list of recipients, and the no-acknowledgement list. It is read
// as one sequence; each operation goes on from where the one before left.
//
// A comment line starts with "#"; an empty line right under a comment line
// belongs to that comment. Any other empty line is a value.
#pragma once

#include "text/text_file.h"

inline constexpr const char* kConfigName = "TAGREPLY.CFG";
inline constexpr const char* kAddRecipientCopy = "AUTOMAN.TMP";
inline constexpr const char* kRecordNumberCopy = "TEMP.TMP";

enum class ListMode { Automatic, Manual };
enum class RecipientStatus { NotKnown = 1, Known = 2 };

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

// The open configuration file.
TextReader& Config();

bool IsCommentLine(const LineText& line, bool afterComment);

// A byte-order mark in front of the first line is no part of it: the
// configuration is read as if it were absent, and a rewrite keeps it.
void OpenConfig(Site site = Site::current());
// Back to the configuration's first line; true when it has a mark.
bool ReopenConfig(Site site = Site::current());
// The lines that OpenConfig, ReopenConfig and ReadSetting have read so
// far: after the first ReadSetting, the line that setting 1 stands on.
long SettingLinesRead();
// Stops the run before it changes or reads anything of the station's, when
// the station folder is one where another user could rename the host's
// files onto the program's own names or the configuration's: written by
// other users without the sticky bit, or owned by another user.
void RefuseUnsafeStationFolder(Site site = Site::current());
// The next line that is no comment line; the empty text at the end.
LineText ReadSetting(Site site = Site::current());
// Opens the logo named by `setting` unless it is "NOLOGO"; a logo that
// cannot be opened turns the setting into "NOLOGO".
void OpenLogo(LineText& setting, TextReader& logo, LineEnds ends = LineEnds::CrOrLf);
bool LogoInUse(const LineText& setting);
// The keyword tests of settings that the outgoing step uppercases: the
// value stays a file name as written, only "NOLOGO" is recognised in any case.
void NormaliseLogoKeyword(LineText& setting);
ListMode ParseListMode(const LineText& setting);
// Both leave the file behind the comment line that ends the known list,
// where the no-acknowledgement list begins.
RecipientStatus KnownStatus(const LineText& call, Site site = Site::current());
void SkipKnownList(Site site = Site::current());
void CloseConfig(Site site = Site::current());

// The rewrite: one whole new copy under its temporary name, brought to
// stable storage and moved over "TAGREPLY.CFG" in one step, so the
// configuration is never absent.
//
// Makes `call` the second entry of the known list; returns with the
// configuration still open where it stood (at the start of the
// no-acknowledgement list). The new entry reaches "TAGREPLY.CFG" with the
// next RecordLastMessage, in the same copy as the message number: the file
// is always the old or the new one.
void AddKnownRecipient(const LineText& call);
// Replaces setting 1 by `name`; returns with the configuration closed.
void RecordLastMessage(const LineText& name);
