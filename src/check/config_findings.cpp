// SPDX-License-Identifier: MIT
// config_findings.cpp - what the station check finds in "TAGREPLY.CFG": its bytes, its settings, its lists.
#include "check/config_findings.h"

#include "address/packet_address.h"
#include "check/check_report.h"
#include "config/config_file.h"

namespace {

constexpr std::size_t kCallCapacityOfRecipient = 6;

const char* const kSettingNames[kSettingCount] = {
    "last message",  "own call",   "acknowledgement file", "header logo",
    "newcomer logo", "known logo", "acknowledgement logo", "list mode",
};

TextFile gLogo;

// ---- What values look like --------------------------------------------------

// The texts StrToLong reads as a number: blanks, a sign, then decimal
// digits or "$" and hexadecimal ones, to the end. Anything else counts as 0.
bool IsNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool hex = !text.empty() && text.front() == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && letter)) return false;
  }
  return true;
}

bool IsCallSign(std::string_view text) {
  if (text.empty() || text.size() > kCallCapacity) return false;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c < 'A' || c > 'Z') {
      return false;
    }
  }
  return digit;
}

enum class Kind { Number, ListMode, Call, FileName, Empty, Other };

Kind KindOf(const LineText& value) {
  LineText upper = UpperText(value);
  std::string_view text = View(upper);
  if (text.empty()) return Kind::Empty;
  if (text == "A" || text == "M") return Kind::ListMode;
  if (IsNumber(text)) return Kind::Number;
  if (text == "NOLOGO" || text == "NOACK") return Kind::FileName;
  if (IsCallSign(text)) return Kind::Call;
  if (text.find('.') != std::string_view::npos && text.find(' ') == std::string_view::npos) return Kind::FileName;
  return Kind::Other;
}

// What each setting's value normally looks like.
constexpr Kind kExpected[kSettingCount] = {Kind::Number,   Kind::Call,     Kind::FileName, Kind::FileName,
                                           Kind::FileName, Kind::FileName, Kind::FileName, Kind::ListMode};

std::string_view KindWords(Kind kind) {
  switch (kind) {
    case Kind::Number:
      return "a message number";
    case Kind::ListMode:
      return "a list mode";
    case Kind::Call:
      return "a call sign";
    case Kind::FileName:
      return "a file name";
    default:
      return "something else";
  }
}

// ---- Files -----------------------------------------------------------------

// The folder part of a name, for a file that does not exist yet.
bool FolderOfExists(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  if (slash == std::string_view::npos || slash == 0) return true;
  FileName folder = ToFileName(MakeText(name.substr(0, slash)));
  return platform::Inspect(folder.chars).folder;
}

// Why a file that is not there may be meant: a trailing blank, or a
// name in other letters than the file's.
void HintAtName(const LineText& value) {
  std::string_view name = View(value);
  std::size_t end = name.find_last_not_of(" \t");
  if (end != std::string_view::npos && end + 1 < name.size()) {
    FileName trimmed = ToFileName(MakeText(name.substr(0, end + 1)));
    if (platform::Inspect(trimmed.chars).exists) {
      Line({"  the name ends in a blank; ", Quoted(name.substr(0, end + 1)).View(), " exists: remove the blank"});
      return;
    }
    Line({"  the name ends in a blank: remove it"});
    return;
  }
  LineText upper = UpperText(value);
  LineText lower = value;
  for (std::size_t i = 0; i < lower.size; ++i) {
    if (lower.chars[i] >= 'A' && lower.chars[i] <= 'Z') lower.chars[i] = static_cast<char>(lower.chars[i] + 32);
  }
  for (const LineText* other : {&upper, &lower}) {
    if (*other == value) continue;
    if (platform::Inspect(ToFileName(*other).chars).exists) {
      Line({"  ", Quoted(*other).View(),
            " exists: this system tells letter cases apart; write the name as the file has it"});
      return;
    }
  }
}

// How many lines a logo holds, read as the filter reads it.
int LogoLines(const char* name) {
  if (!TryOpenRead(gLogo, name, LineEnds::CrOrLf)) return -1;
  int lines = 0;
  do {
    ReadLine(gLogo);
    ++lines;
  } while (!Eof(gLogo));
  Close(gLogo);
  return lines;
}

// How the lines of a file end, counted up to a Ctrl-Z.
struct LineEndCount {
  long long crlf = 0;
  long long cr = 0;
  long long lf = 0;
  bool pendingCr = false;
  bool ended = false;

  void Count(const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && !ended; ++i) {
      unsigned char c = bytes[i];
      ended = c == kCtrlZ;
      if (pendingCr) {
        pendingCr = false;
        if (c == '\n') {
          ++crlf;
          continue;
        }
        ++cr;
      }
      if (c == '\r') pendingCr = !ended;
      if (c == '\n') ++lf;
    }
  }
  [[nodiscard]] int Kinds() const { return (crlf > 0 ? 1 : 0) + (cr > 0 ? 1 : 0) + (lf > 0 ? 1 : 0); }
};

}  // namespace

void CheckLogo(int number, const LineText& value, int most, std::string_view most_words) {
  std::string_view title = kSettingNames[number - 1];
  Number nr(number);
  if (!LogoInUse(value)) {
    Line({"setting ", nr.View(), ", ", title, ": NOLOGO, none"});
    return;
  }
  FileName name = ToFileName(value);
  platform::FileFacts facts = platform::Inspect(name.chars);
  if (value.size == 0 || !facts.exists) {
    Line({"setting ", nr.View(), ", ", title, ": ", Quoted(value).View(), ", no such file: none is used"});
    Error({"the ", title, " ", Quoted(value).View(),
           " does not exist, so messages go without it: name an existing file, or write NOLOGO"});
    if (value.size > 0) HintAtName(value);
    return;
  }
  int lines = facts.folder ? -1 : LogoLines(name.chars);
  if (lines < 0) {
    Line({"setting ", nr.View(), ", ", title, ": ", Quoted(value).View(), ", cannot be read: none is used"});
    Error({"the ", title, " ", Quoted(value).View(), facts.folder ? " is a folder" : " cannot be read by this user",
           ", so messages go without it: name a file the host's user may read"});
    return;
  }
  Number count(lines);
  Number used(most == 0 || lines < most ? lines : most);
  Line({"setting ", nr.View(), ", ", title, ": ", Quoted(value).View(), ", ", count.View(),
        lines == 1 ? " line, " : " lines, ", used.View(), " used", most_words});
}

// Reads the whole configuration as bytes: a byte-order mark and how its
// lines end.
void CheckBytes() {
  static unsigned char buffer[kTextBufferSize];
  platform::File file;
  if (platform::OpenRead(kConfigName, file) != platform::kOk) return;
  LineEndCount ends;
  bool first = true;
  std::size_t got = 0;
  while (!ends.ended && platform::Read(file, buffer, sizeof buffer, got) == platform::kOk && got > 0) {
    if (first && got >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) {
      Error({"TAGREPLY.CFG starts with a UTF-8 byte-order mark: its first line is then no comment but setting 1, ",
             "every setting after it moves one place on, and the first run in mode E overwrites that line; ",
             "save the file without the mark"});
    }
    first = false;
    ends.Count(buffer, got);
  }
  if (ends.pendingCr) ++ends.cr;
  platform::Close(file);
  if (ends.Kinds() > 1) {
    Number a(ends.crlf);
    Number b(ends.lf);
    Number c(ends.cr);
    Warning({"TAGREPLY.CFG mixes line ends (", a.View(), " CR LF, ", b.View(), " LF, ", c.View(),
             " CR alone), as after edits on different systems: the filter reads them alike, but an editor may ",
             "show two lines as one; save it with one kind throughout"});
  }
}

void CheckLastMessage(const LineText& value) {
  if (IsNumber(View(value))) {
    Number last(StrToLong(value));
    Line({"setting 1, last message: ", Quoted(value).View(), ", so messages numbered above ", last.View(),
          " get logos (if the host's numbers are not above it, none ever does)"});
    return;
  }
  Line({"setting 1, last message: ", Quoted(value).View(), ", counts as 0"});
  Error({"setting 1 ", Quoted(value).View(),
         " is not a number, so it counts as 0 and every message numbered above 0 is handled: write the number ",
         "of the last message handled, or 0"});
}

void CheckOwnCall(const LineText& value) {
  LineText call = UpperText(value);
  Line({"setting 2, own call: ", Quoted(call).View(), ", acknowledgements are sent from it for mail addressed to it"});
  if (call.size == 0) {
    Error({"the own call is empty, so no received mail is ever acknowledged: write this station's call sign"});
  } else if (call.size > kCallCapacityOfRecipient) {
    Number size(call.size);
    Error({"the own call ", Quoted(call).View(), " has ", size.View(),
           " characters, but a recipient is compared by its first 6, so nothing is ever acknowledged: write the ",
           "call sign without its SSID"});
  }
}

void CheckAckFile(const LineText& value) {
  if (UpperText(value) == "NOACK") {
    Line({"setting 3, acknowledgement file: NOACK, no acknowledgements are written"});
    return;
  }
  if (value.size == 0) {
    Line({"setting 3, acknowledgement file: \"\", acknowledgements go to standard output"});
    Warning({"the acknowledgement file is empty, so acknowledgements go to standard output, where the host does not ",
             "look for them: name the file the host sends from, or write NOACK"});
    return;
  }
  FileName name = ToFileName(value);
  platform::FileFacts facts = platform::Inspect(name.chars);
  if (facts.exists && facts.folder) {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(), ", a folder"});
    Error({"the acknowledgement file ", Quoted(value).View(),
           " is a folder, so a run in mode D that acknowledges stops with error 005: name a file"});
  } else if (facts.exists && !facts.writable) {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(), ", cannot be appended to"});
    Error({"the acknowledgement file ", Quoted(value).View(),
           " cannot be written by this user, so a run in mode D that acknowledges stops with error 005: let the ",
           "host's user write it"});
  } else if (facts.exists) {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(), ", can be appended to"});
  } else if (!FolderOfExists(View(value))) {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(), ", its folder does not exist"});
    Error({"the folder of the acknowledgement file ", Quoted(value).View(),
           " does not exist, so a run in mode D that acknowledges stops with error 003: make the folder or name ",
           "another file"});
  } else {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(),
          ", does not exist yet: the first acknowledgement makes it"});
  }
}

void CheckListMode(const LineText& value) {
  bool automatic = ParseListMode(value) == ListMode::Automatic;
  Line({"setting 8, list mode: ", Quoted(value).View(),
        automatic ? ", taken as A: new recipients of private mail join the known list"
                  : ", taken as M: the known list is kept by hand"});
  LineText upper = UpperText(value);
  if (!(upper == "A") && !(upper == "M")) {
    Warning({"the list mode ", Quoted(value).View(), " is neither A nor M, so it is taken as M: write A or M"});
  }
}

// A value that looks like another setting's: one above it is missing, or an
// empty line made a setting of its own and moved the rest on.
void CheckShift(const LineText (&values)[kSettingCount], bool (&ended)[kSettingCount]) {
  for (int i = 0; i < kSettingCount; ++i) {
    Number nr(i + 1);
    if (ended[i]) {
      Error({"TAGREPLY.CFG ends before setting ", nr.View(), " (", kSettingNames[i],
             "), which reads as empty: write all eight settings"});
      return;
    }
    if (values[i].size == 0) {
      Error({"setting ", nr.View(), " (", kSettingNames[i],
             ") is empty: an empty line that is not right under a comment line is a value, so each setting after ",
             "it is taken one place later; remove the empty line or put it under a comment"});
      return;
    }
  }
  // Setting 1 has a finding of its own when it is no number.
  for (int i = 1; i < kSettingCount; ++i) {
    Kind kind = KindOf(values[i]);
    if (kind == kExpected[i] || kind == Kind::Other || kind == Kind::Empty) continue;
    // A call sign or a number is a fine logo or file name as well.
    if (kExpected[i] == Kind::FileName && kind != Kind::ListMode) continue;
    Number nr(i + 1);
    Warning({"setting ", nr.View(), " (", kSettingNames[i], ") ", Quoted(values[i]).View(), " looks like ",
             KindWords(kind), ", not like ", KindWords(kExpected[i]),
             ": a setting may be missing above it, or an empty line moved the settings on"});
  }
}

KnownList ReadKnownList() {
  KnownList list;
  // The first entry is the next line that is no comment line, as the
  // filter's own KnownStatus takes it; from there on a "#" line ends it.
  LineText entry = ReadSetting();
  for (;;) {
    if (list.entries < kShownEntries) list.first[list.entries] = entry;
    if (CharAt(entry, 1) == '.' && !list.holdsSegment) {
      list.holdsSegment = true;
      list.segment = UpperText(entry);
    }
    ++list.entries;
    if (Eof(Config())) break;
    entry = ReadLine(Config());
    if (CharAt(entry, 1) == '#') {
      list.endedByComment = true;
      break;
    }
  }
  return list;
}

void ReportKnownList(const KnownList& list) {
  Number count(list.entries);
  Add("known list: ");
  Add(count.View());
  Add(list.entries == 1 ? " entry" : " entries");
  for (int i = 0; i < list.entries && i < kShownEntries; ++i) {
    Add(i == 0 ? ": " : ", ");
    Add(Quoted(UpperText(list.first[i])).View());
  }
  Line({list.entries > kShownEntries ? ", ..." : ""});
  if (list.entries > 0 && KindOf(list.first[0]) == Kind::ListMode) {
    Warning({"the known list starts with ", Quoted(list.first[0]).View(),
             ", which looks like a list mode: an empty line above may have moved the settings on"});
  }
  if (list.endedByComment) return;
  if (!list.holdsSegment) {
    Line({"no-acknowledgement list: none (the known list runs to the end of the file)"});
    return;
  }
  Error({"the known list runs to the end of the file and holds the segment ", Quoted(list.segment).View(),
         ": an empty known list takes the no-acknowledgement list as its own, so mail to those BBSs and regions ",
         "gets \"/ACK\"; put at least one call sign into the known list"});
}

void ReadNoAckList() {
  int number = 0;
  do {
    LineText raw = ReadLine(Config());
    LineText line = UpperText(raw);
    ++number;
    Number nr(number);
    std::string_view text = View(line);
    Add("no-acknowledgement entry ");
    Add(nr.View());
    Add(": ");
    // A comment is shown as written; every other line as it is compared.
    Add(Quoted(CharAt(raw, 1) == '#' ? raw : line).View());
    if (text.empty()) {
      Line({", empty, matches nothing"});
    } else if (text.front() == '#') {
      Line({", a comment, matches nothing"});
    } else if (text.front() == '.' && text.size() <= kCallCapacity && text.find('.', 1) == std::string_view::npos) {
      Line({", the region segment ", text});
    } else if (text == View(ScanCall(text))) {
      Line({", the BBS ", text});
    } else {
      Line({", matches nothing"});
      Warning({"no-acknowledgement entry ", Quoted(line).View(),
               " is neither a BBS call sign (up to 6 letters and digits) nor one segment (\".\" and up to 5 more ",
               "characters), so it matches no address: write each BBS and each segment on a line of its own, ",
               "without blanks"});
    }
  } while (!Eof(Config()));
}

void ReportMissingSetting(int number) {
  Number nr(number);
  Line({"setting ", nr.View(), ", ", kSettingNames[number - 1], ": missing, reads as empty"});
}
