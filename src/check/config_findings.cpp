// SPDX-License-Identifier: MIT
// config_findings.cpp - what the station check finds in "TAGREPLY.CFG": its bytes, its settings, its lists.
#include "check/config_findings.h"

#include "check/check_report.h"
#include "check/config_lines.h"
#include "check/rights.h"
#include "check/value_kinds.h"
#include "config/config_file.h"
#include "text/shown_text.h"

namespace {

// Used by LogoLines alone, which opens and closes it within one call, so one reader serves the
// logos in turn.
TextReader gLogo;

// What each setting's value normally looks like.
constexpr Kind ExpectedKind(int row) {
  switch (kSettingRows[row].kind) {
    case SettingKind::Number:
      return Kind::Number;
    case SettingKind::Call:
      return Kind::Call;
    case SettingKind::ListMode:
      return Kind::ListMode;
    case SettingKind::FileName:
    case SettingKind::Logo:
      // Both kinds are expected to look like a file name, so they share the return below.
      break;
  }
  return Kind::FileName;
}

const char* SettingName(int row) { return kSettingRows[row].name; }

// ---- Where each line stands ---------------------------------------------------
// ---- Files -----------------------------------------------------------------

// The folder part of a name, for a file that does not exist yet.
bool FolderOfExists(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  // A name without a slash lies in the current folder, and one whose only slash comes first lies
  // in the root; neither leaves a folder to look up. For "out/ack.txt" the slash is at 3 and the
  // folder looked up is "out".
  if (slash == std::string_view::npos || slash == 0) return true;
  FileName folder = ToFileName(MakeText(name.substr(0, slash)));
  return Facts(folder.chars).folder;
}

// Why a file that is not there may be meant: blanks or a comment behind
// the name, or a name in other letters than the file's.
void HintAtName(const LineText& value, const Tail& tail) {
  std::string_view name = View(value);
  // A blank or comment behind the name is handled first and ends the search, so the letter cases
  // are tried only for a name without such a tail.
  if (tail.Found()) {
    Quoted meant(name.substr(0, tail.keep));
    bool exists = Facts(ToFileName(MakeText(name.substr(0, tail.keep))).chars).exists;
    if (tail.comment) {
      // Behind a comment the hint is given only if the shorter name exists. For a blank there is a
      // hint either way, worded by whether that name exists.
      if (exists) Hint({meant.View(), " exists: write its name alone on the line"});
    } else if (exists) {
      Hint({"the name ends in a blank; ", meant.View(), " exists: remove the blank"});
    } else {
      Hint({"the name ends in a blank: remove it"});
    }
    return;
  }
  LineText upper = UpperText(value);
  LineText lower = value;
  for (std::size_t i = 0; i < lower.size; ++i) {
    // Capital and small ASCII letters lie 32 apart: 'Q' is 81 and 'q' is 113. Bytes outside A to Z
    // stay as they are.
    if (lower.chars[i] >= 'A' && lower.chars[i] <= 'Z') lower.chars[i] = static_cast<char>(lower.chars[i] + 32);
  }
  // Only the all-capital and the all-small spelling are tried, in that order, and the first that
  // exists ends the search. A file with mixed letters is not found this way.
  for (const LineText* other : {&upper, &lower}) {
    // This spelling is the one already looked up without success.
    if (*other == value) continue;
    if (Facts(ToFileName(*other).chars).exists) {
      Hint({Quoted(*other).View(), " exists: this system tells letter cases apart; write the name as the file has it"});
      return;
    }
  }
}

// How many lines a logo holds, read as the filter reads it.
int LogoLines(const char* name) {
  // -1 tells CheckLogo that the file could not be opened; a count from here is at least 1.
  if (!TryOpenRead(gLogo, name, LineEnds::CrOrLf)) return -1;
  int lines = 0;
  // The first read comes before the test for the end, so an empty file counts as one line too.
  // CheckLogo therefore tells an empty logo by its size and not by this count.
  do {
    ReadLine(gLogo);
    ++lines;
  } while (!Eof(gLogo));
  Close(gLogo);
  return lines;
}

// How the lines of a file end, counted up to a Ctrl-Z, and the first line
// that ends otherwise than the first one did. The ends are found as the
// reader finds them; only a CR at the end of a block waits for the next.
struct LineEndCount {
  long long crlf = 0;
  long long cr = 0;
  long long lf = 0;
  // The last block ended in a CR, and the first byte of the next one decides whether it is CR LF
  // or a CR alone.
  bool pendingCr = false;
  bool ended = false;
  int firstKind = 0;  // 1 CR LF, 2 CR, 3 LF
  // A line number counted from 1; 0 while the line ends seen so far are of one kind.
  long firstOther = 0;

  void Ends(int kind) {
    if (firstKind == 0) firstKind = kind;
    // The caller has already raised the counter for this end, so the sum is the number of the line
    // that it ends. After two CR LF and then one LF the counters give 2 + 0 + 1, and `firstOther`
    // becomes 3.
    if (kind != firstKind && firstOther == 0) firstOther = static_cast<long>(crlf + cr + lf);
  }
  void Count(const unsigned char* bytes, std::size_t size) {
    if (ended) return;
    // Bytes from the Ctrl-Z on are left out, and `ended` makes later calls do nothing and stops
    // the read loop in CheckBytes.
    if (const unsigned char* stop = FindCtrlZ(bytes, size); stop != nullptr) {
      size = static_cast<std::size_t>(stop - bytes);
      ended = true;
    }
    const unsigned char* at = bytes;
    const unsigned char* const end = bytes + size;
    // If nothing is left to look at, as when a Ctrl-Z comes first in the block, the CR goes on
    // waiting and Finish counts it as one alone.
    if (pendingCr && at < end) {
      pendingCr = false;
      bool pair = *at == kLf;
      at += pair ? 1 : 0;
      Pair(pair);
    }
    while (const unsigned char* found = FindLineEnd(at, static_cast<std::size_t>(end - at), LineEnds::CrOrLf)) {
      at = found + 1;
      if (*found == kLf) {
        // Raised before Ends is called, because Ends takes the line number from the sum of the
        // counters.
        ++lf;
        Ends(3);
      } else if (at == end) {
        // The CR is the last byte to look at, so it is not counted yet. This also happens to a CR
        // right in front of a Ctrl-Z, which Finish then settles.
        pendingCr = true;
        break;
      } else {
        bool pair = *at == kLf;
        // Steps over the LF of a pair; otherwise the next search would find it and count a second
        // line end.
        at += pair ? 1 : 0;
        Pair(pair);
      }
    }
  }
  // A CR, with the LF behind it or alone.
  void Pair(bool withLf) {
    ++(withLf ? crlf : cr);
    Ends(withLf ? 1 : 2);
  }
  // Must run once after the last block, or a CR at the very end of the text is missing from the
  // counts.
  void Finish() {
    if (pendingCr) Pair(false);
  }
  [[nodiscard]] int Kinds() const { return (crlf > 0 ? 1 : 0) + (cr > 0 ? 1 : 0) + (lf > 0 ? 1 : 0); }
};

bool LooksLikeComment(const LineText& value) { return CharAt(value, 1) == ';'; }

// The marks in front of line 1: the filter reads past one.
int MarksAtStart(std::string_view start) {
  int marks = 0;
  while (start.starts_with(kByteOrderMark)) {
    start.remove_prefix(kByteOrderMark.size());
    ++marks;
  }
  return marks;
}

}  // namespace

// Reads the file on its own, with its own handle, and closes it again, so it does not depend on
// the configuration's reader. A file that cannot be opened gives false and no finding here.
bool CheckBytes() {
  static unsigned char buffer[kTextBufferSize];
  platform::File file;
  if (platform::OpenRead(kConfigName, file) != platform::kOk) return false;
  LineEndCount ends;
  bool first = true;
  int marks = 0;
  std::size_t got = 0;
  // Stops at a Ctrl-Z, at a failed read or at a read of no bytes. What was counted up to then is
  // still reported.
  while (!ends.ended && platform::Read(file, buffer, sizeof buffer, got) == platform::kOk && got > 0) {
    // Marks matter only at the very start of the file, so just the first block is searched for
    // them.
    if (first) marks = MarksAtStart({reinterpret_cast<const char*>(buffer), got});
    first = false;
    ends.Count(buffer, got);
  }
  ends.Finish();
  platform::Close(file);
  if (marks == 1) {
    Line({"TAGREPLY.CFG starts with a UTF-8 byte-order mark: tagreply reads the file as if it were absent, and keeps ",
          "it when it rewrites the file"});
  } else if (marks > 1) {
    Number count(marks);
    ErrorAt(1, {"TAGREPLY.CFG starts with ", count.View(), " UTF-8 byte-order marks, and tagreply reads past one ",
                "alone: line 1 then begins with the others, so it is no comment but setting 1, and every setting ",
                "after it moves one place on: save the file with one mark or none"});
  }
  if (ends.Kinds() > 1) {
    Number a(ends.crlf);
    Number b(ends.lf);
    Number c(ends.cr);
    // With more than one kind counted, some end differed from the first, so `firstOther` is above
    // 0 and the warning names a line.
    WarningAt(ends.firstOther,
              {"TAGREPLY.CFG mixes line ends (", a.View(), " CR LF, ", b.View(), " LF, ", c.View(),
               " CR alone; this line is the first that ends otherwise than line 1), as after edits on different ",
               "systems: the filter reads them alike, but an editor may show two lines as one; save it with one ",
               "kind throughout"});
  }
  return marks > 1;
}

SettingsRead ReadSettings() {
  SettingsRead read;
  OpenConfig();
  // The count of lines restarts with the freshly opened file; without this the line numbers of an
  // earlier reading would be carried on.
  StartCounting();
  for (int i = 0; i < kSettingCount; ++i) {
    // Asked before the read: afterwards the end of the file would not tell a setting that is
    // missing from one that stands on the last line.
    read.ended[i] = Eof(Config());
    read.values[i] = ReadSettingAt(i, read.lines[i]);
  }
  // The values as mode E takes them: the keyword NOLOGO in any case.
  for (int i = 3; i < 7; ++i) NormaliseLogoKeyword(read.values[i]);
  // The configuration stays open behind setting 8, so a caller can read on from there before it
  // calls CloseSettings.
  return read;
}

void CloseSettings() { CloseConfig(); }

int FindShift(const SettingsRead& read) {
  // The result counts from 0: if setting 1 is fine and setting 2 is empty, it is 1, and
  // ReportShift adds 1 to name setting 2.
  for (int i = 0; i < kSettingCount; ++i) {
    if (read.ended[i] || read.values[i].size == 0 || LooksLikeComment(read.values[i])) return i;
  }
  return kSettingCount;
}

void ReportShift(const SettingsRead& read, int shift) {
  if (shift >= kSettingCount) return;
  Number nr(shift + 1);
  std::string_view title = SettingName(shift);
  long line = read.lines[shift];
  // Tested before the empty value, because a setting behind the end of the file reads as empty too
  // and would get the wrong advice. What passes both tests is the line that starts with ";", as
  // `shift` comes from FindShift.
  if (read.ended[shift]) {
    ErrorAt(line, {"TAGREPLY.CFG ends before setting ", nr.View(), " (", title,
                   "), which reads as empty: write all eight settings"});
  } else if (read.values[shift].size == 0) {
    ErrorAt(line, {"setting ", nr.View(), " (", title,
                   ") is empty: an empty line that is not right under a comment line is a value, so each setting ",
                   "after it is taken one place later; remove the empty line or put it under a comment"});
  } else {
    ErrorAt(line, {"setting ", nr.View(), " (", title, ") ", Quoted(read.values[shift]).View(),
                   R"( starts with ";", which starts no comment here: only a line that starts with "#" is one, so )",
                   "this line is taken as setting ", nr.View(), " and each setting after it one place later; start ",
                   "it with \"#\""});
  }
}

// Tells three cases apart: a number alone, a value that does not begin as one, and a value that
// only begins as one. The number alone must be tested first, or it would fall through to the last
// case and be reported as counting as 0.
void CheckLastMessage(const LineText& value, long line) {
  if (IsNumber(View(value))) {
    Number last(StrToLong(value));
    Line({"setting 1, last message: ", Quoted(value).View(), ", so messages numbered above ", last.View(),
          " get logos (if the host's numbers are not above it, none ever does)"});
    return;
  }
  if (!BeginsAsNumber(value)) {
    Line({"setting 1, last message: ", Quoted(value).View(), ", no number: mode E stops with error 106"});
    ErrorAt(line, {"setting 1 ", Quoted(value).View(),
                   " is not a number, so every run in mode E stops with error 106 before it changes anything: a ",
                   "setting may be missing above it, or two swapped; put each setting in its place, the number of ",
                   "the last message handled (or 0) first"});
    return;
  }
  Line({"setting 1, last message: ", Quoted(value).View(), ", counts as 0"});
  ErrorAt(line, {"setting 1 ", Quoted(value).View(),
                 " is not a number alone, so it counts as 0 and every message numbered above 0 is handled: write the ",
                 "number of the last message handled, or 0, alone on the line"});
}

void CheckOwnCall(const LineText& value, long line) {
  // The call is shown and measured in capitals, so a small-letter entry is no mistake.
  LineText call = UpperText(value);
  Line({"setting 2, own call: ", Quoted(call).View(), ", acknowledgements are sent from it for mail addressed to it"});
  // At most one of the three findings is given: emptiness, then a control character, then length.
  // A call of exactly kCallCapacity characters passes.
  if (call.size == 0) {
    ErrorAt(line, {"the own call is empty, so no received mail is ever acknowledged: write this station's call sign"});
  } else if (HoldsControl(View(call))) {
    ErrorAt(line, {"the own call ", Quoted(call).View(), " holds a control character (shown as \"",
                   std::string_view(&kShownStandIn, 1),
                   "\"), so mode D stops with error 013 on every received message that asks for an acknowledgement ",
                   "(unless setting 3 is NOACK): write the call sign alone on the line"});
  } else if (call.size > kCallCapacity) {
    Number size(call.size);
    ErrorAt(line, {"the own call ", Quoted(call).View(), " has ", size.View(),
                   " characters, but a recipient is compared by its first ", Number(kCallCapacity).View(),
                   ", so nothing is ever acknowledged: write the call sign without its SSID"});
  }
}

void CheckAckFile(const LineText& value, long line) {
  if (UpperText(value) == "NOACK") {
    Line({"setting 3, acknowledgement file: NOACK, no acknowledgements are written"});
    return;
  }
  if (value.size == 0) {
    Line({"setting 3, acknowledgement file: \"\", acknowledgements go to standard output"});
    WarningAt(line, {"the acknowledgement file is empty, so acknowledgements go to standard output, where the host ",
                     "does not look for them: name the file the host sends from, or write NOACK"});
    return;
  }
  FileName name = ToFileName(value);
  platform::FileFacts facts = Facts(name.chars);
  Tail tail = TailOf(View(value), true);
  // The order matters: a folder is named as such before its write permission is looked at, and the
  // folder of the name is examined only when the name itself does not exist.
  if (facts.exists && facts.folder) {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(), ", a folder"});
  } else if (facts.exists && !facts.writable) {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(), ", cannot be appended to"});
  } else if (facts.exists) {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(), ", can be appended to"});
  } else if (!FolderOfExists(View(value))) {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(), ", its folder does not exist"});
  } else {
    Line({"setting 3, acknowledgement file: ", Quoted(value).View(),
          ", does not exist yet: the first acknowledgement makes it"});
  }
  // This finding does not end the check. A name with a blank behind it in a folder that does not
  // exist gets this one and the one about the folder.
  if (tail.Found()) {
    ErrorAt(line,
            {"setting 3 ends in ", tail.Words(),
             ": acknowledgements go to a file of that whole name, which the host never sends from: ", tail.Remedy()});
  }
  if (facts.exists && facts.folder) {
    ErrorAt(line, {"the acknowledgement file ", Quoted(value).View(),
                   " is a folder, so a run in mode D that acknowledges stops with error 005: name a file"});
  } else if (facts.exists && !facts.writable) {
    ErrorAt(line, {"the acknowledgement file ", Quoted(value).View(), " cannot be written by ", Who(),
                   ", so a run in mode D that acknowledges stops with error 005: let the host's user write it"});
  } else if (!facts.exists && !FolderOfExists(View(value))) {
    // A missing file in an existing folder gets no finding, since the first acknowledgement makes
    // it.
    ErrorAt(line, {"the folder of the acknowledgement file ", Quoted(value).View(),
                   " does not exist, so a run in mode D that acknowledges stops with error 003: make the folder or ",
                   "name another file"});
  }
}

namespace {

// Compares the volume and the index on it instead of the names, so two spellings of one path, or
// two hard links to one file, count as the same. A name whose stamp cannot be taken matches
// nothing.
bool SameFile(const platform::FileStamp& file, const char* name) {
  platform::FileStamp other;
  return platform::StampOf(name, other) == platform::kOk && other.volume == file.volume && other.index == file.index;
}

}  // namespace

void CheckAckFileIsNoOther(const SettingsRead& read) {
  const LineText& value = read.values[2];
  platform::FileStamp ack;
  // Without a file of its own, be it standard output or NOACK, there is nothing to compare.
  if (value.size == 0 || UpperText(value) == "NOACK") return;
  // A file that does not exist yet has no stamp and can be no other file.
  if (platform::StampOf(ToFileName(value).chars, ack) != platform::kOk) return;
  if (SameFile(ack, kConfigName)) {
    ErrorAt(read.lines[2], {"the acknowledgement file ", Quoted(value).View(),
                            " is TAGREPLY.CFG itself, so each acknowledgement is appended to the configuration, into ",
                            "its no-acknowledgement list, and the host never sends it: name the file the host sends ",
                            "acknowledgements from"});
    return;
  }
  for (int i = 3; i < 7; ++i) {
    const LineText& logo = read.values[i];
    // Missing, empty and NOLOGO settings name no file, so they are passed over before a stamp is
    // asked for.
    if (read.ended[i] || logo.size == 0 || !LogoInUse(logo) || !SameFile(ack, ToFileName(logo).chars)) continue;
    Number nr(i + 1);
    // Reported on the line of setting 3, where the change is to be made, and not on the logo's.
    // The first logo that matches ends the search.
    ErrorAt(read.lines[2], {"the acknowledgement file ", Quoted(value).View(), " is the ", SettingName(i), " (setting ",
                            nr.View(), ") as well, so each acknowledgement is appended to the logo and ",
                            "goes out as logo text with later mail, and the host never sends it: name the file the ",
                            "host sends acknowledgements from"});
    return;
  }
}

// `number` is the setting's number as the report shows it, 4 to 7, hence the step down by one for
// the table of names. The tests run from the name to the content: in use, there, readable, not
// empty; the first that fails ends the check.
void CheckLogo(int number, const LineText& value, long line, const LogoUse& use) {
  std::string_view title = SettingName(number - 1);
  Number nr(number);
  if (!LogoInUse(value)) {
    Line({"setting ", nr.View(), ", ", title, ": NOLOGO, none"});
    return;
  }
  FileName name = ToFileName(value);
  platform::FileFacts facts = Facts(name.chars);
  // An empty value names no file, so it belongs here whatever was found out about the empty name.
  if (value.size == 0 || !facts.exists) {
    Line({"setting ", nr.View(), ", ", title, ": ", Quoted(value).View(), ", no such file: none is used"});
    Tail tail = TailOf(View(value), true);
    if (tail.Found()) {
      ErrorAt(line,
              {"setting ", nr.View(), " ends in ", tail.Words(), ": the ", title,
               " is looked for under that whole name, which no file has, so messages go without it: ", tail.Remedy()});
    } else {
      ErrorAt(line, {"the ", title, " ", Quoted(value).View(),
                     " does not exist, so messages go without it: name an existing file, or write NOLOGO"});
    }
    // Comes after the error, because a hint belongs under its finding. An empty value has no
    // spelling to give a hint about.
    if (value.size > 0) HintAtName(value, tail);
    return;
  }
  // Folders and unreadable files are not opened at all. An open that fails although the facts
  // allowed it gives -1 as well and ends in the same finding.
  int lines = facts.folder || !facts.readable ? -1 : LogoLines(name.chars);
  if (lines < 0) {
    Line({"setting ", nr.View(), ", ", title, ": ", Quoted(value).View(), ", cannot be read: none is used"});
    ErrorAt(line, {"the ", title, " ", Quoted(value).View(), facts.folder ? " is a folder" : " cannot be read by ",
                   facts.folder ? "" : Who(), ", so messages go without it: name a file the host's user may read"});
    return;
  }
  if (facts.size == 0) {
    Line({"setting ", nr.View(), ", ", title, ": ", Quoted(value).View(), ", empty"});
    WarningAt(line, {"the ", title, " ", Quoted(value).View(),
                     " is empty, so it puts empty lines where its text belongs: write the logo's text into it, or ",
                     "write NOLOGO"});
    return;
  }
  Number count(lines);
  // The smaller of the two, with 0 as no limit. A logo of 12 lines with `most` 5 shows "12 lines,
  // 5 used"; one of 3 lines shows 3 used, and with `most` 0 the 12 lines are all used.
  Number used(use.most == 0 || lines < use.most ? lines : use.most);
  Number most(use.most);
  Line({"setting ", nr.View(), ", ", title, ": ", Quoted(value).View(), ", ", count.View(),
        lines == 1 ? " line, " : " lines, ", used.View(), " used (", use.most == 0 ? "all" : most.View(),
        use.most == 0 ? "" : " at most", use.mode, ", ", use.messages, ")"});
}

void CheckListMode(const LineText& value, long line) {
  bool automatic = ParseListMode(value) == ListMode::Automatic;
  Line({"setting 8, list mode: ", Quoted(value).View(),
        automatic ? ", taken as A: new recipients of private mail join the known list"
                  : ", taken as M: the known list is kept by hand"});
  LineText upper = UpperText(value);
  // Compared in capitals, so "a" and "m" pass without a warning.
  if (!(upper == "A") && !(upper == "M")) {
    WarningAt(line, {"the list mode ", Quoted(value).View(), " is neither A nor M, so it is taken as M: write A or M"});
  }
}

void ReportMissingSetting(int number) {
  Number nr(number);
  // Only a plain line, which adds nothing to the counts; the finding about a file that ends too
  // early comes from ReportShift.
  Line({"setting ", nr.View(), ", ", SettingName(number - 1), ": missing, reads as empty"});
}

void CheckKinds(const SettingsRead& read) {
  // Setting 1 has a finding of its own when it is no number.
  for (int i = 1; i < kSettingCount; ++i) {
    // Once the file has ended before one setting, the later ones are missing too, so there is
    // nothing left to compare.
    if (read.ended[i]) return;
    Kind kind = KindOf(read.values[i]);
    // Empty and unrecognised values do not hint at another setting, so only a value that clearly
    // looks like a different kind goes on.
    if (kind == ExpectedKind(i) || kind == Kind::Other || kind == Kind::Empty) continue;
    // A call sign or a number is a fine logo or file name as well.
    if (ExpectedKind(i) == Kind::FileName && kind != Kind::ListMode) continue;
    // What gets here is, for example, a logo whose value is taken for a list mode, or an own call
    // taken for a number.
    Number nr(i + 1);
    WarningAt(read.lines[i], {"setting ", nr.View(), " (", SettingName(i), ") ", Quoted(read.values[i]).View(),
                              " looks like ", KindWords(kind), ", not like ", KindWords(ExpectedKind(i)),
                              ": a setting may be missing above it, or an empty line moved the settings on"});
  }
}
