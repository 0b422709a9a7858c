// SPDX-License-Identifier: MIT
// list_findings.cpp - what the station check finds in the known list and the no-acknowledgement list.
#include "check/list_findings.h"

#include "address/packet_address.h"
#include "check/check_report.h"
#include "check/config_findings.h"
#include "check/config_lines.h"
#include "check/value_kinds.h"
#include "config/config_file.h"
#include "platform/fnv_hash.h"

// Reads the known list and the no-acknowledgement list from the open configuration and reports
// what they hold and which entries can match nothing. ReadKnownList gathers a summary that
// ReportKnownList prints; CheckKnownEntries walks the same list again, entry by entry, and
// ReadNoAckList goes on line by line to the end of the file. They share the file's read position,
// so their order counts: CheckKnownEntries starts over from the top and stops behind the known
// list, where ReadNoAckList takes up.
KnownList ReadKnownList() {
  KnownList list;
  KnownWalk walk;
  LineText entry;
  long line = 0;
  while (NextKnownEntryAt(walk, entry, line)) {
    // The count runs on past the array, so whoever reads `first` must bound the index by both
    // `entries` and kShownEntries.
    if (list.entries < kShownEntries) list.first[list.entries] = entry;
    if (list.entries == 0) list.firstLine = line;
    // CharAt counts from 1, so this looks at the first character. The flag keeps the first
    // segment; later ones change nothing.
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
  // A closing comment line means that a no-acknowledgement list follows; both messages below are
  // for a known list that took the rest of the file.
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

namespace {

// The entries seen so far, for one written twice: the first this many.
constexpr int kEntriesCompared = 4096;
// The hash stands in for the text, so two entries count as equal when their 64-bit hashes are.
struct SeenEntry {
  std::uint64_t hash = 0;
  long line = 0;
};
SeenEntry gSeen[kEntriesCompared];
int gSeenCount = 0;

// The line an equal entry stood on before, or 0; the entry is noted.
long SeenBefore(std::string_view entry, long line) {
  auto hash = FnvHash<std::uint64_t>(entry);
  for (int i = 0; i < gSeenCount; ++i) {
    if (gSeen[i].hash == hash) return gSeen[i].line;
  }
  // Once the table is full, new entries go unnoted, while a repeat of a noted one is still found.
  if (gSeenCount < kEntriesCompared) gSeen[gSeenCount++] = {hash, line};
  return 0;
}

// A call sign with an SSID behind it ("QX3GHI-1"): the length of the call.
std::size_t CallBeforeSsid(std::string_view entry) {
  std::size_t dash = entry.find('-');
  // 0 means "no SSID form", which is why a dash in front is turned away here. "QX3GHI-1" has its
  // dash at 6 and one digit behind it, so the result is 6, the length of "QX3GHI".
  if (dash == 0 || dash == std::string_view::npos) return 0;
  // remove_prefix, not substr: the dash lies inside the entry, and substr's
  // range check would link the C++ library's exception machinery (and with
  // it a thread library) into the Windows programs.
  std::string_view ssid = entry;
  ssid.remove_prefix(dash + 1);
  if (ssid.empty() || ssid.size() > 2 || ssid.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::string_view call = entry.substr(0, dash);
  return call == View(ScanCall(call)) ? dash : 0;
}

}  // namespace

void CheckKnownEntries() {
  ReopenConfig();
  StartCounting();
  long line = 0;
  // The values are dropped: reading the settings again just moves the file to where the known list
  // starts.
  for (int row = 0; row < kSettingCount; ++row) ReadSettingAt(row, line);
  // The table outlives the call; without this, a second check in one process would report entries
  // of the first as written twice.
  gSeenCount = 0;
  KnownWalk walk;
  LineText entry;
  while (NextKnownEntryAt(walk, entry, line)) {
    LineText call = UpperText(entry);
    // An empty line at the very end of the file may be no line at all.
    if (entry.size == 0 && !Eof(Config())) {
      WarningAt(line, {"known entry \"\" is an empty line, which no recipient's call matches: remove the line"});
      continue;
    }
    if (entry.size == 0) continue;
    // Each finding ends in `continue`, so an entry gets one warning at most. The upper-case form
    // is compared: "qx2def" repeats "QX2DEF".
    if (long first = SeenBefore(View(call), line); first > 0) {
      Number at(first);
      WarningAt(line, {"known entry ", Quoted(entry).View(), " is written twice, first on line ", at.View(),
                       ": remove this line"});
      continue;
    }
    if (std::size_t size = CallBeforeSsid(View(call)); size > 0) {
      WarningAt(line, {"known entry ", Quoted(entry).View(), " carries an SSID, but a recipient is compared by its ",
                       "call sign alone, so it never counts as known: write ",
                       Quoted(View(call).substr(0, size)).View(), " alone on the line"});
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
    long at = 0;
    LineText raw = ReadLineAt(at);
    LineText line = UpperText(raw);
    // Comments and empty lines count too, so the number is the line's place in the list.
    ++number;
    Number nr(number);
    std::string_view text = View(line);
    // A comment is shown as written; every other line as it is compared.
    Part({"no-acknowledgement entry ", nr.View(), ": ", Quoted(CharAt(raw, 1) == '#' ? raw : line).View()});
    // The order of the tests matters: front() needs a text that is not empty, and ".*" would pass
    // as a region segment if the "*" were not looked for first.
    if (text.empty()) {
      Line({", empty, matches nothing"});
    } else if (text.front() == '#') {
      Line({", a comment, matches nothing"});
    } else if (text.find('*') != std::string_view::npos) {
      Line({", matches nothing"});
      WarningAt(at, {"no-acknowledgement entry ", Quoted(line).View(),
                     " holds a \"*\", but the list has no wildcard: an entry matches the one BBS call sign or ",
                     "segment it is, so this one matches no address; to write no acknowledgements at all, write ",
                     "NOACK as setting 3"});
    } else if (text.front() == '.' && text.size() <= kCallCapacity && text.find('.', 1) == std::string_view::npos) {
      Line({", the region segment ", Quoted(text).View()});
    } else if (text == View(ScanCall(text))) {
      Line({", the BBS ", Quoted(text).View()});
    } else {
      Line({", matches nothing"});
      Number call(kCallCapacity);
      // One less than for a call, because the dot counts towards the length tested above.
      Number segment(kCallCapacity - 1);
      WarningAt(at, {"no-acknowledgement entry ", Quoted(line).View(), " is neither a BBS call sign (up to ",
                     call.View(), " letters and digits) nor one segment (\".\" and up to ", segment.View(),
                     " more characters), so it matches no address: write each BBS and each segment on a line of its ",
                     "own, without blanks"});
    }
  } while (!Eof(Config()));
}
