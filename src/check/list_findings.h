// SPDX-License-Identifier: MIT
// list_findings.h - what the station check finds in the known list and the no-acknowledgement list.
//
// Both are read as the filter reads them, from where the settings end;
// each entry that can never match is named with its line.
#pragma once

#include "check/config_findings.h"
#include "text/line_text.h"

struct KnownList {
  int entries = 0;
  LineText first[kShownEntries] = {};
  long firstLine = 0;
  bool endedByComment = false;
  bool holdsSegment = false;
  LineText segment = {};  // the first entry that is a segment
  long segmentLine = 0;
};

// The known list from where the settings end; the file is left where the
// no-acknowledgement list begins, when a comment line ends the known list.
KnownList ReadKnownList();
void ReportKnownList(const KnownList& list);
// Each entry of the known list that can never match, with its line: the
// list is read once more from the start of the file, and left as
// ReadKnownList leaves it.
void CheckKnownEntries();
// Each line of the no-acknowledgement list as the filter compares it.
void ReadNoAckList();
