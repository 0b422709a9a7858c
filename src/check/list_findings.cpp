// SPDX-License-Identifier: MIT
// list_findings.cpp - what the station check finds in the known list and the no-acknowledgement list.
#include "check/list_findings.h"

#include "address/packet_address.h"
#include "check/check_report.h"
#include "check/config_findings.h"
#include "check/config_lines.h"
#include "check/value_kinds.h"
#include "config/config_file.h"

namespace {

// The known list as KnownStatus reads it: the first entry is the next line
// that is no comment line; from there on a "#" line ends it.
struct KnownWalk {
  bool started = false;
  bool done = false;
  bool endedByComment = false;
};

bool NextKnownEntry(KnownWalk& walk, LineText& entry) {
  if (walk.done) return false;
  if (!walk.started) {
    walk.started = true;
    entry = ReadSetting();
    return true;
  }
  if (Eof(Config())) {
    walk.done = true;
    return false;
  }
  entry = ReadLine(Config());
  if (CharAt(entry, 1) == '#') {
    walk.done = walk.endedByComment = true;
    return false;
  }
  return true;
}

}  // namespace

KnownList ReadKnownList() {
  KnownList list;
  KnownWalk walk;
  LineText entry;
  while (NextKnownEntry(walk, entry)) {
    long line = LineOfLastRead();
    if (list.entries < kShownEntries) list.first[list.entries] = entry;
    if (list.entries == 0) list.firstLine = line;
    if (CharAt(entry, 1) == '.' && !list.holdsSegment) {
      list.holdsSegment = true;
      list.segment = UpperText(entry);
      list.segmentLine = line;
    }
    ++list.entries;
  }
  list.endedByComment = walk.endedByComment;
  return list;
}

void ReportKnownList(const KnownList& list) {
  Number count(list.entries);
  Part({"known list: ", count.View(), list.entries == 1 ? " entry" : " entries"});
  for (int i = 0; i < list.entries && i < kShownEntries; ++i) {
    Part({i == 0 ? ": " : ", ", Quoted(UpperText(list.first[i])).View()});
  }
  Line({list.entries > kShownEntries ? ", ..." : ""});
  if (list.entries > 0 && KindOf(list.first[0]) == Kind::ListMode) {
    WarningAt(list.firstLine, {"the known list starts with ", Quoted(list.first[0]).View(),
                               ", which looks like a list mode: an empty line above may have moved the settings on"});
  }
  FollowFrom(0);
  if (list.endedByComment) return;
  if (!list.holdsSegment) {
    Line({"no-acknowledgement list: none (the known list runs to the end of the file)"});
    return;
  }
  ErrorAt(list.segmentLine,
          {"the known list runs to the end of the file and holds the segment ", Quoted(list.segment).View(),
           ": an empty known list takes the no-acknowledgement list as its own, so mail to those BBSs and regions ",
           "gets \"/ACK\"; put at least one call sign into the known list"});
}

void CheckKnownEntries() {
  Reopen(Config());
  StartCounting();
  for (int i = 0; i < kSettingCount; ++i) ReadSetting();
  KnownWalk walk;
  LineText entry;
  while (NextKnownEntry(walk, entry)) {
    long line = LineOfLastRead();
    LineText call = UpperText(entry);
    // An empty line at the very end of the file may be no line at all.
    if (entry.size == 0 && !Eof(Config())) {
      WarningAt(line, {"known entry \"\" is an empty line, which no recipient's call matches: remove the line"});
      continue;
    }
    Tail tail = TailOf(View(call), false);
    if (!tail.Found()) continue;
    WarningAt(line, {"known entry ", Quoted(entry).View(), " ends in ", tail.Words(), ", and the filter compares ",
                     "the whole line, so ", Quoted(View(call).substr(0, tail.keep)).View(),
                     " never counts as known: write the call alone on its line"});
  }
}

void ReadNoAckList() {
  int number = 0;
  do {
    LineText raw = ReadLine(Config());
    long at = LineOfLastRead();
    LineText line = UpperText(raw);
    ++number;
    Number nr(number);
    std::string_view text = View(line);
    // A comment is shown as written; every other line as it is compared.
    Part({"no-acknowledgement entry ", nr.View(), ": ", Quoted(CharAt(raw, 1) == '#' ? raw : line).View()});
    if (text.empty()) {
      Line({", empty, matches nothing"});
    } else if (text.front() == '#') {
      Line({", a comment, matches nothing"});
    } else if (text.front() == '.' && text.size() <= kCallCapacity && text.find('.', 1) == std::string_view::npos) {
      Line({", the region segment ", Quoted(text).View()});
    } else if (text == View(ScanCall(text))) {
      Line({", the BBS ", Quoted(text).View()});
    } else {
      Line({", matches nothing"});
      WarningAt(at, {"no-acknowledgement entry ", Quoted(line).View(),
                     " is neither a BBS call sign (up to 6 letters and digits) nor one segment (\".\" and up to 5 ",
                     "more characters), so it matches no address: write each BBS and each segment on a line of its ",
                     "own, without blanks"});
    }
  } while (!Eof(Config()));
}
