// SPDX-License-Identifier: MIT
// config_lines.cpp - where each line of "TAGREPLY.CFG" stands, for the findings that name it.
#include "check/config_lines.h"

#include <algorithm>

namespace {

// The lines read with ReadLine beside the reader's own count, and the last
// line that a read found.
long gListLines = 0;
long gLastLine = 0;

long LineOfRead(bool atEnd) {
  if (!atEnd) gLastLine = SettingLinesRead() + gListLines;
  return std::max(1L, gLastLine);
}

}  // namespace

void StartCounting() { gListLines = gLastLine = 0; }

LineText ReadSettingAt(int row, long& line) {
  bool atEnd = Eof(Config());
  Settings settings;
  ReadSettings(Config(), settings, row, row + 1);
  line = LineOfRead(atEnd);
  return settings.*kSettingRows[row].field;
}

bool NextKnownEntryAt(KnownWalk& walk, LineText& entry, long& line) {
  bool atEnd = Eof(Config());
  if (!NextKnownEntry(Config(), walk, entry)) return false;
  line = LineOfRead(atEnd);
  return true;
}

LineText ReadLineAt(long& line) {
  bool atEnd = Eof(Config());
  LineText value = ReadLine(Config());
  ++gListLines;
  line = LineOfRead(atEnd);
  return value;
}
