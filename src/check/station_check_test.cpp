// SPDX-License-Identifier: MIT
// station_check_test.cpp - the station check: a sound station reports nothing, each usual mistake its line.
#include "check/station_check.h"
#include "platform/platform_check.h"
#include "text/own_program.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test::Crlf;

// The settings of a sound station, one line each.
const std::vector<std::string> kSettings = {"00100",        "QX1ABC",    "ACKS.IMP",    "HEADER.LOG",
                                            "NEWCOMER.LOG", "KNOWN.LOG", "ACKLOGO.LOG", "A"};

// Runs the station check on small station folders and compares its report, exit status and number
// of findings with what is expected. Config and SoundStation make a station without mistakes; each
// row of Cases lays its changes over that station, and CheckRow writes the files, runs the check
// through RunCheck and empties the folder for the next row. The remaining tests set up a station
// with MakeStation or by hand and look at one property of the report, such as quiet output, its
// length or the characters in it.
std::string Config(std::vector<std::string> settings = kSettings, const std::string& known = Crlf({"QX2DEF", "QX3GHI"}),
                   const std::string& noAck = Crlf({"QY9XYZ", ".US"})) {
  std::string text = Crlf({"# TAGREPLY.CFG of a test station", ""});
  for (std::size_t i = 0; i < settings.size(); ++i) text += Crlf({"# setting " + std::to_string(i + 1), settings[i]});
  // The comment line between the lists is what ends the known list. With `known` empty the two
  // comment lines stand together and the entries of `noAck` are read as the known list, which the
  // row "known list emptied" relies on.
  return text + Crlf({"# known list"}) + known + Crlf({"# no acknowledgements"}) + noAck;
}

using Files = std::map<std::string, std::string>;

// ACKS.IMP is left out on purpose of the table: a missing acknowledgement file is no mistake,
// since the first acknowledgement makes it. The map is keyed by file name, so a row replaces a
// file by giving the same name again.
Files SoundStation() {
  return {
      {"TAGREPLY.CFG", Config()},
      {"HEADER.LOG", Crlf({"header"})},
      {"NEWCOMER.LOG", Crlf({"welcome", "to this BBS"})},
      {"KNOWN.LOG", Crlf({"known"})},
      {"ACKLOGO.LOG", Crlf({"ack"})},
      {"TPK-COMP.EXE", test::StartingProgram()},
  };
}

// One row of the table. Many rows fill the fields by position, such as kCheckFindings, 1, true,
// false for status, findings, posixOnly and compressorExecutable, so a field put in between would
// shift their values; a new one belongs at the end.
struct Case {
  const char* name;
  Files changes;         // files put over the sound station; "-" removes one
  const char* expected;  // a line of the report that shows the mistake
  int status = kCheckFindings;
  int findings = 1;  // a mistake that moves the settings shows in each one it moved
  // Windows finds a file by a name in other letter case or with trailing
  // blanks, and runs a program file without an executable mode, so there
  // these are no mistakes.
  bool posixOnly = false;
  // When false, CheckRow takes the execute permission away after it has written the file.
  bool compressorExecutable = true;
  const char* then = nullptr;  // a line that must come after `expected`
  const char* user = nullptr;  // --user
};

// In the files of a row: "-" removes one; "->" and a name make it a
// symbolic link to that name; a name that ends in "/" is a folder.
const std::string kRemove = "-";
const std::string kLinkTo = "->";

// Counts from 0 while the report counts from 1: With(2, ...) changes setting 3. The value may hold
// line ends of its own, and then it takes up more than one line of the configuration and moves
// what follows.
std::vector<std::string> With(std::size_t index, const std::string& value) {
  std::vector<std::string> settings = kSettings;
  settings[index] = value;
  return settings;
}

// Makes the whole table anew at each call; both tests that loop over the rows start from the same
// data. A row whose `expected` begins with "TAGREPLY.CFG:" is run three times in all, with CR LF,
// LF and CR as line ends, so its text must hold for each of them.
std::vector<Case> Cases() {
  // An empty line right under setting 2 (not under a comment line).
  std::vector<std::string> shifted = With(1, "QX1ABC\r\n");
  // Taking out setting 3 leaves seven, and each one behind the gap is read one place early: the
  // logo names move up and the "A" of the list mode arrives as setting 7, which is what the row's
  // expected text names.
  std::vector<std::string> missing = kSettings;
  missing.erase(missing.begin() + 2);
  return {
      {"sound station", {}, "no mistakes found", kCheckSound},
      // The CR LF of the first line falls on both sides of the end of the
      // first block the check reads.
      {"line end across two blocks",
       {{"TAGREPLY.CFG", Crlf({"# " + std::string(kTextBufferSize - 3, 'z')}) + Config()}},
       "no mistakes found",
       kCheckSound},
      {"no configuration",
       {{"TAGREPLY.CFG", kRemove}},
       "no configuration: TAGREPLY.CFG does not exist in this folder",
       kCheckNoStation},
      {"empty line under setting 2",
       {{"TAGREPLY.CFG", Config(shifted)}},
       "error: setting 3 (acknowledgement file) is empty",
       kCheckFindings,
       5},
      {"a setting missing",
       {{"TAGREPLY.CFG", Config(missing, Crlf({"QX2DEF"}))}},
       "warning: setting 7 (acknowledgement logo) \"A\" looks like a list mode",
       kCheckFindings,
       5},
      {"known list emptied",
       {{"TAGREPLY.CFG", Config(kSettings, "")}},
       "error: the known list runs to the end of the file and holds the segment \".US\""},
      // The filter reads past one mark; a second one stays in line 1.
      {"byte-order mark",
       {{"TAGREPLY.CFG", "\xEF\xBB\xBF" + Config()}},
       "TAGREPLY.CFG starts with a UTF-8 byte-order mark: tagreply reads the file as if it were absent",
       kCheckSound},
      {.name = "two byte-order marks",
       .changes = {{"TAGREPLY.CFG", "\xEF\xBB\xBF\xEF\xBB\xBF" + Config()}},
       .expected = "TAGREPLY.CFG:1: error: TAGREPLY.CFG starts with 2 UTF-8 byte-order marks, and tagreply reads past "
                   "one alone",
       .findings = 7,
       .then = "TAGREPLY.CFG:2: error: setting 2 (own call) is empty: mend line 1 first (follows from line 1)"},
      {"mixed line ends",
       {{"TAGREPLY.CFG", Config() + "QY8AAA\n"}},
       "warning: TAGREPLY.CFG mixes line ends (24 CR LF, 1 LF"},
      {"logo missing", {{"HEADER.LOG", kRemove}}, "error: the header logo \"HEADER.LOG\" does not exist"},
      {"logo with a trailing blank",
       {{"TAGREPLY.CFG", Config(With(3, "HEADER.LOG "))}},
       "  the name ends in a blank; \"HEADER.LOG\" exists: remove the blank",
       kCheckFindings,
       1,
       true},
      {"logo in the wrong case",
       {{"TAGREPLY.CFG", Config(With(4, "newcomer.log"))}},
       "  \"NEWCOMER.LOG\" exists: this system tells letter cases apart",
       kCheckFindings,
       1,
       true},
      {"logo is a folder",
       {{"KNOWN.LOG", kRemove}, {"KNOWN.LOG/", ""}},
       "error: the known logo \"KNOWN.LOG\" is a folder"},
      {"compressor missing", {{"TPK-COMP.EXE", kRemove}}, "error: TPK-COMP.EXE is missing"},
      {"compressor not executable", {}, "error: TPK-COMP.EXE is not executable", kCheckFindings, 1, true, false},
      // The execute permission alone does not make a program.
      {"compressor a script without \"#!\"",
       {{"TPK-COMP.EXE", "compress \"$@\"\n"}},
       "error: TPK-COMP.EXE cannot start, whatever its permissions: it is no program and no script with a \"#!\" "
       "line (a text or data file), so no message is ever compressed"},
      {"compressor empty",
       {{"TPK-COMP.EXE", ""}},
       "error: TPK-COMP.EXE cannot start, whatever its permissions: it is empty"},
      {"compressor for DOS",
       {{"TPK-COMP.EXE", test::DosProgram()}},
       "error: TPK-COMP.EXE cannot start, whatever its permissions: it is a DOS program, or a Windows one",
       kCheckFindings,
       1,
       true},
      {"compressor for another processor",
       {{"TPK-COMP.EXE", test::Elf(2, 4)}},
       "error: TPK-COMP.EXE cannot start, whatever its permissions: it is a program for another processor",
       kCheckFindings,
       1,
       true},
      {"compressor is the stand-in",
       {{"TPK-COMP.EXE", "#!/bin/sh\n# TPK-COMP.EXE - the demo's stand-in for the host's message compressor.\n"}},
       "warning: TPK-COMP.EXE is the sample station's stand-in"},
      // The filter's help sentence across the end of the first block read.
      {"compressor is the filter",
       {{"TPK-COMP.EXE", std::string(64 * 1024 - 10, '\x7f') + std::string(kFilterMark)}},
       "error: TPK-COMP.EXE is tagreply, not the host's compressor"},
      {"last message with text behind the number",
       {{"TAGREPLY.CFG", Config(With(0, "100a"))}},
       "TAGREPLY.CFG:4: error: setting 1 \"100a\" is not a number alone, so it counts as 0"},
      {"last message that is another setting",
       {{"TAGREPLY.CFG", Config(With(0, "QX1ABC"))}},
       "TAGREPLY.CFG:4: error: setting 1 \"QX1ABC\" is not a number, so every run in mode E stops with error 106"},
      {"a finding on line 1",
       {{"TAGREPLY.CFG", Crlf({"100a", "QX1ABC", "ACKS.IMP", "HEADER.LOG", "NEWCOMER.LOG", "KNOWN.LOG", "ACKLOGO.LOG",
                               "A", "# known list", "QX2DEF"})}},
       "TAGREPLY.CFG:1: error: setting 1 \"100a\" is not a number alone"},
      {"own call of seven characters",
       {{"TAGREPLY.CFG", Config(With(1, "QX1ABC1"))}},
       "error: the own call \"QX1ABC1\" has 7 characters"},
      {"own call with a control character",
       {{"TAGREPLY.CFG", Config(With(1,
                                     "QX1\x1b"
                                     "ABC"))}},
       "TAGREPLY.CFG:6: error: the own call \"QX1?ABC\" holds a control character (shown as \"?\"), so mode D stops "
       "with error 013 on every received message that asks for an acknowledgement (unless setting 3 is NOACK): "
       "write the call sign alone on the line"},
      {"list mode neither A nor M",
       {{"TAGREPLY.CFG", Config(With(7, "auto"))}},
       "warning: the list mode \"auto\" is neither A nor M, so it is taken as M"},
      {"acknowledgement file is a logo",
       {{"TAGREPLY.CFG", Config(With(2, "HEADER.LOG"))}},
       "TAGREPLY.CFG:8: error: the acknowledgement file \"HEADER.LOG\" is the header logo (setting 4) as well, so "
       "each acknowledgement is appended to the logo"},
      {"acknowledgement file is the configuration",
       {{"TAGREPLY.CFG", Config(With(2, "TAGREPLY.CFG"))}},
       "TAGREPLY.CFG:8: error: the acknowledgement file \"TAGREPLY.CFG\" is TAGREPLY.CFG itself"},
      {"logo empty",
       {{"KNOWN.LOG", ""}},
       "TAGREPLY.CFG:14: warning: the known logo \"KNOWN.LOG\" is empty, so it puts empty lines where its text "
       "belongs"},
      {"acknowledgement file in a missing folder",
       {{"TAGREPLY.CFG", Config(With(2, "OUT/ACKS.IMP"))}},
       "error: the folder of the acknowledgement file \"OUT/ACKS.IMP\" does not exist"},
      {"configuration ends early",
       {{"TAGREPLY.CFG", Crlf({"00100", "QX1ABC", "ACKS.IMP"})}},
       "error: TAGREPLY.CFG ends before setting 4"},
      // A setting that the file ends before stands on the file's last line.
      {"configuration ends after setting 2",
       {{"TAGREPLY.CFG", Crlf({"00100", "QX1ABC"})}},
       "TAGREPLY.CFG:2: error: TAGREPLY.CFG ends before setting 3"},
      {"no-acknowledgement entry with a wildcard",
       {{"TAGREPLY.CFG", Config(kSettings, Crlf({"QX2DEF"}), Crlf({"QY9XYZ", ".*"}))}},
       R"(TAGREPLY.CFG:23: warning: no-acknowledgement entry ".*" holds a "*", but the list has no wildcard)"},
      {"no-acknowledgement entry of two parts",
       {{"TAGREPLY.CFG", Config(kSettings, Crlf({"QX2DEF"}), Crlf({"QY9XYZ.EU"}))}},
       "warning: no-acknowledgement entry \"QY9XYZ.EU\" is neither a BBS call sign"},
      {"left-over work file",
       {{"TMP.ACK", Crlf({"SP QX2DEF@QY1BBS", "hello"})}},
       "warning: TMP.ACK is left over: it holds a rebuilt message of an interrupted run in mode E"},
      {"left-over copy of the configuration", {{"TEMP.TMP", Config()}}, "warning: TEMP.TMP is left over"},
      // Names taken whole: blanks and a comment behind a value belong to it.
      {.name = "setting 3 with a comment behind it",
       .changes = {{"TAGREPLY.CFG", Config(With(2, "ACKS.IMP    # file the host sends from"))}},
       .expected = "TAGREPLY.CFG:8: error: setting 3 ends in 4 blanks and a comment: acknowledgements go to a file "
                   "of that whole name"},
      {.name = "setting 3 with a blank behind it",
       .changes = {{"TAGREPLY.CFG", Config(With(2, "ACKS.IMP "))}},
       .expected = "TAGREPLY.CFG:8: error: setting 3 ends in a blank: acknowledgements go to a file of that whole name",
       .posixOnly = true},
      {.name = "logo with a comment behind it",
       .changes = {{"TAGREPLY.CFG", Config(With(3, "HEADER.LOG\t# the header"))}},
       .expected = "TAGREPLY.CFG:10: error: setting 4 ends in a blank and a comment: the header logo is looked for "
                   "under that whole name",
       .then = "  \"HEADER.LOG\" exists: write its name alone on the line"},
      // The cause of a shift first, and what follows from it says so.
      {.name = "a semicolon comment among the settings",
       .changes = {{"TAGREPLY.CFG", Config(With(1, "; own call\r\nQX1ABC"))}},
       .expected = R"(TAGREPLY.CFG:6: error: setting 2 (own call) "; own call" starts with ";")",
       .findings = 5,
       .then =
           "TAGREPLY.CFG:6: error: the own call \"; OWN CALL\" has 10 characters, but a recipient is compared by "
           "its first 6, so nothing is ever acknowledged: write the call sign without its SSID (follows from line 6)"},
      {.name = "an empty line before the symptom it causes",
       .changes = {{"TAGREPLY.CFG", Config(shifted)}},
       .expected = "TAGREPLY.CFG:7: error: setting 3 (acknowledgement file) is empty",
       .findings = 5,
       .then = "TAGREPLY.CFG:7: warning: the acknowledgement file is empty, so acknowledgements go to standard output"},
      {.name = "known entries the filter never matches",
       .changes = {{"TAGREPLY.CFG", Config(kSettings, Crlf({"QX2DEF", "QX3GHI  # a friend", "", "QX4JKL"}))}},
       .expected = "TAGREPLY.CFG:21: warning: known entry \"QX3GHI  # a friend\" ends in 2 blanks and a comment, and "
                   "the filter compares the whole line, so \"QX3GHI\" never counts as known",
       .findings = 2,
       .then = "TAGREPLY.CFG:22: warning: known entry \"\" is an empty line, which no recipient's call matches"},
      {.name = "known entries written twice or with an SSID",
       .changes = {{"TAGREPLY.CFG", Config(kSettings, Crlf({"QX2DEF", "QX3GHI-1", "qx2def"}))}},
       .expected = "TAGREPLY.CFG:21: warning: known entry \"QX3GHI-1\" carries an SSID, but a recipient is compared "
                   "by its call sign alone, so it never counts as known: write \"QX3GHI\" alone on the line",
       .findings = 2,
       .then = "TAGREPLY.CFG:22: warning: known entry \"qx2def\" is written twice, first on line 20"},
      {.name = "known entry with a tab behind it",
       .changes = {{"TAGREPLY.CFG", Config(kSettings, Crlf({"QX2DEF\t", "QX3GHI"}))}},
       .expected = "TAGREPLY.CFG:20: warning: known entry \"QX2DEF?\" ends in a blank"},
      {.name = "setting 3 with a tab behind it",
       .changes = {{"TAGREPLY.CFG", Config(With(2, "ACKS.IMP\t"))}},
       .expected = "TAGREPLY.CFG:8: error: setting 3 ends in a blank",
       .posixOnly = true},
      {.name = "configuration in other letter case",
       .changes = {{"TAGREPLY.CFG", kRemove}, {"tagreply.cfg", Config()}},
       .expected = "  \"tagreply.cfg\" exists: the filter looks for the name in capitals, TAGREPLY.CFG; rename it",
       .status = kCheckNoStation,
       .posixOnly = true},
      // The run log, and the names the filter keeps for itself.
      {.name = "log is a folder",
       .changes = {{"TAGREPLY.LOG/", ""}},
       .expected =
           "warning: TAGREPLY.LOG is a folder, not a regular file, so the filter skips it and no run is logged"},
      {.name = "log that the host's user cannot write",
       .changes = {{"TAGREPLY.LOG", ""}},
       .expected = "warning: TAGREPLY.LOG cannot be written by the user nobody, so no run is logged",
       .findings = 3,  // nor the folder nor the configuration
       .posixOnly = true,
       .user = "nobody"},
      {.name = "folder that the host's user cannot write",
       .changes = {},
       .expected = "error: the user nobody cannot make or rename files in the station folder, so every run in mode E "
                   "stops with error 005",
       .findings = 2,
       .posixOnly = true,
       .then = "error: TAGREPLY.CFG cannot be written by the user nobody",
       .user = "nobody"},
      {.name = "no such user",
       .changes = {},
       .expected = "no user \"no-such-user-here\" whose rights this system gives by owner, group and mode",
       .status = kCheckNoStation,
       .user = "no-such-user-here"},
      {.name = "configuration is a symbolic link",
       .changes = {{"TAGREPLY.CFG", kLinkTo + "real/TAGREPLY.CFG"}, {"real/", ""}, {"real/TAGREPLY.CFG", Config()}},
       .expected = "error: TAGREPLY.CFG is a symbolic link to \"real/TAGREPLY.CFG\": a run in mode E stops there with "
                   "error 005 before it changes anything",
       .posixOnly = true},
      {.name = "work file is a symbolic link",
       .changes = {{"TMP.ACK", kLinkTo + "../elsewhere"}},
       .expected = "warning: TMP.ACK is a symbolic link to \"../elsewhere\", not a regular file: the filter never "
                   "writes through it",
       .posixOnly = true},
      {.name = "note is a folder",
       .changes = {{"LASTACK.TMP/", ""}},
       .expected = "warning: LASTACK.TMP is a folder, not a regular file"},
      {.name = "lock file is a folder",
       .changes = {{"TAGREPLY.LCK/", ""}},
       .expected = "error: TAGREPLY.LCK is a folder, not a regular file, so every run in mode E stops with a fatal "
                   "error before it changes anything"},
      // The notes of a station at work are no mistake.
      {"the notes of the last runs",
       {{"LASTACK.TMP",
         Crlf({"80 1766599200123456789 79de82a42ac54908 in/04711.TXT", "ACKS.IMP", "0 2026 12 24 18 0 5"})},
        {"TAGREPLY.LCK", ""}},
       "setting 8, list mode: \"A\", taken as A",
       kCheckSound},
  };
}

// The tests use bare file names and CheckRow deletes whatever the current folder holds, so they
// count on the base class to have made a folder of the test's own the current one.
class StationCheck : public test::StationFolder {};

// A run of the check, its report written to a file beside the station.
struct Checked {
  int status = 0;
  std::string text;
  // Errors and warnings added up. The indented hint lines are not among them, so a row that
  // expects a hint below its error still has 1 here.
  int findings = 0;
};

// Sends the report to a file, runs the check on the current folder and gives back the text with
// the status and the count. The files of the station must be in place before the call.
Checked RunCheck(const CheckOptions& options = {}) {
  // One object serves every run and still holds the counts of the run before, so CheckStation has
  // to begin by clearing them; otherwise the findings of one row would add to those of the next.
  static Report report;
  // For a station folder "x" this is "x.report" next to it. Inside the folder the report would be
  // one more file of the station under check.
  std::string name = std::filesystem::current_path().string() + ".report";
  EXPECT_EQ(platform::CreateWrite(name.c_str(), report.out), platform::kOk);
  Checked checked;
  checked.status = CheckStation(report, options);
  // Closed before it is read back and removed, because Windows may refuse to delete a file that is
  // still open.
  platform::Close(report.out);
  checked.text = test::ReadFile(name);
  checked.findings = report.errors + report.warnings;
  std::filesystem::remove(name);
  return checked;
}

// The configuration of a row with its lines ended by `end` instead.
std::string WithLineEnds(std::string text, const std::string& end) {
  // The search goes on behind the text just put in. With `end` equal to CR LF, as in the first
  // test, the replacement is itself a match, and a search from `at` again would never finish.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + end.size())) {
    text.replace(at, 2, end);
  }
  return text;
}

// Sets up one row in the current folder, checks it and clears the folder. The comparisons are
// EXPECT and not ASSERT, so a mismatch does not leave the function early and the clean-up at its
// end still runs.
void CheckRow(const Case& c, const std::string& lineEnd) {
  Files files = SoundStation();
  // A change with a known name takes the place of the sound file, and any other name is added to
  // the station.
  for (const auto& [name, bytes] : c.changes) files[name] = bytes;
  // Only the configuration gets the other line ends; the logos keep CR LF. For a row that removes
  // the file or makes it a link, the text is "-" or "->" and a name, which holds no line end and
  // passes unchanged.
  files["TAGREPLY.CFG"] = WithLineEnds(files["TAGREPLY.CFG"], lineEnd);
  // The map gives the names in sorted order, so "real/" comes before "real/TAGREPLY.CFG" and the
  // folder is there when the file in it is written.
  for (const auto& [name, bytes] : files) {
    if (bytes == kRemove) continue;
    if (bytes.starts_with(kLinkTo)) {
      // The target is what stands behind "->". It need not exist: "../elsewhere" makes a link that
      // leads nowhere, and the check has to cope with it.
      std::filesystem::create_symlink(bytes.substr(kLinkTo.size()), name);
    } else if (name.back() == '/') {
      // The slash marks the folder and is cut off: "KNOWN.LOG/" makes the folder "KNOWN.LOG". A
      // row that does this to a file of the sound station must remove the file as well, as the two
      // would claim one name.
      std::filesystem::create_directory(name.substr(0, name.size() - 1));
    } else {
      test::WriteFile(name, bytes);
    }
  }
  std::error_code ignored;  // a row without the compressor
  // With `add` or `remove` only the three execute bits change. Without such an option the call
  // replaces the whole mode, and the file would lose its read permission too. The form with an
  // error code does not throw when the file is absent.
  std::filesystem::permissions(
      "TPK-COMP.EXE",
      std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
      c.compressorExecutable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove, ignored);
  CheckOptions options;
  // Null in the rows that name no user, and then the check judges by the rights of the process
  // that runs the test.
  options.user = c.user;
  Checked checked = RunCheck(options);
  EXPECT_EQ(checked.status, c.status) << checked.text;
  std::size_t at = checked.text.find(c.expected);
  EXPECT_NE(at, std::string::npos) << checked.text;
  if (c.then != nullptr) {
    // The search starts one character behind the start of `expected`, so the order of the two
    // lines is tested and not just their presence. If `expected` was not found, it starts at 0, so
    // that the failure message tells whether the second line is missing as well.
    EXPECT_NE(checked.text.find(c.then, at == std::string::npos ? 0 : at + 1), std::string::npos) << c.then << "\n"
                                                                                                  << checked.text;
  }
  // Only the mistake of the row is reported.
  if (c.status == kCheckFindings) {
    // `findings` is 1 unless a row says otherwise, which would be wrong for a sound station, so
    // only rows with findings are counted. One mistake can give several: the row with two
    // byte-order marks expects 7, because the settings behind it move.
    EXPECT_EQ(checked.findings, c.findings) << checked.text;
  }
  // A file left behind, such as TMP.ACK, would be a finding in the next row. For a symbolic link,
  // remove_all deletes the link and not what it points to.
  for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
}

TEST_F(StationCheck, ReportsEachMistakeOnItsLine) {
  // The rows marked posixOnly are skipped by how the folder treats names, not by the system's
  // name.
  const bool ignoresCase = test::FolderIgnoresCase();
  for (const Case& c : Cases()) {
    // Puts the row's name into each failure reported from inside CheckRow, which otherwise would
    // show the same few source lines for every row.
    SCOPED_TRACE(c.name);
    if (c.posixOnly && ignoresCase) continue;
    CheckRow(c, "\r\n");
  }
}

// An editor on POSIX ends the lines with LF, an old one on a Mac with CR:
// every finding still names its line.
TEST_F(StationCheck, NamesTheLineWhateverTheLineEnds) {
  const bool ignoresCase = test::FolderIgnoresCase();
  // CR LF is left out because the test above runs all rows with it.
  for (const char* end : {"\n", "\r"}) {
    for (const Case& c : Cases()) {
      // Only rows that expect a line number are worth repeating. Others may even depend on CR LF:
      // the row with mixed line ends expects "24 CR LF, 1 LF", and with LF throughout there would
      // be no mixture to report. The colon in the prefix keeps out texts that merely begin with
      // the file's name.
      if (!std::string_view(c.expected).starts_with("TAGREPLY.CFG:") || (c.posixOnly && ignoresCase)) continue;
      // The same row runs once for each line end, so the trace names that too.
      SCOPED_TRACE(std::string(c.name) + (end[0] == '\n' ? ", LF" : ", CR"));
      CheckRow(c, end);
    }
  }
}

// A plainer set-up than CheckRow's: it knows "-" but neither links nor folders, and it leaves the
// files in place, so a test can run the check several times or alter the station in between.
void MakeStation(const Files& changes = {}) {
  Files files = SoundStation();
  for (const auto& [name, bytes] : changes) files[name] = bytes;
  for (const auto& [name, bytes] : files) {
    // "-" keeps a file from being written but does not delete one that an earlier call has made.
    if (bytes != kRemove) test::WriteFile(name, bytes);
  }
  std::error_code ignored;  // a station without the compressor
  std::filesystem::permissions("TPK-COMP.EXE", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add,
                               ignored);
}

// A quiet check prints the findings alone: nothing for a sound station.
TEST_F(StationCheck, QuietShowsTheFindingsAlone) {
  MakeStation();
  CheckOptions quiet;
  quiet.quiet = true;
  Checked sound = RunCheck(quiet);
  EXPECT_EQ(sound.status, kCheckSound);
  // Not even the summary line "no mistakes found" may appear, nor a line for a setting or a list.
  EXPECT_EQ(sound.text, "");
  MakeStation({{"TAGREPLY.CFG", Config(With(3, "HEADER.LOG "))}});
  // The first MakeStation has already written this logo and the second has written it again, so it
  // is deleted by hand.
  std::filesystem::remove("KNOWN.LOG");
  Checked found = RunCheck(quiet);
  EXPECT_EQ(found.status, kCheckFindings);
  std::string end(platform::NativeLineEnd());
  // Where the folder ignores letter case, "HEADER.LOG " with its blank is taken to find the file
  // all the same. The error and its hint then fall away together, and the missing KNOWN.LOG is the
  // one finding left.
  std::string hint =
      test::FolderIgnoresCase() ? "" : "  the name ends in a blank; \"HEADER.LOG\" exists: remove the blank" + end;
  std::string header = test::FolderIgnoresCase()
                           ? ""
                           : "TAGREPLY.CFG:10: error: setting 4 ends in a blank: the header logo is looked for under "
                             "that whole name, which no file has, so messages go without it: remove the blank" +
                                 end;
  EXPECT_EQ(found.text, header + hint +
                            "TAGREPLY.CFG:14: error: the known logo \"KNOWN.LOG\" does not exist, so messages go "
                            "without it: name an existing file, or write NOLOGO" +
                            end);
}

// Root may read and write every file: the check says once that its
// findings on rights are root's, unless it judges as another user.
TEST_F(StationCheck, SaysWhenItJudgesAsRoot) {
  MakeStation();
  const std::string note = "note: this check runs as root";
  Checked plain = RunCheck();
  // Compares two truths instead of expecting one, so that the test holds whether it is run by root
  // or by an ordinary user: the note must be there exactly when the process has all rights.
  EXPECT_EQ(plain.text.find(note) != std::string::npos, platform::HasAllRights()) << plain.text;
  if (!test::FolderIgnoresCase()) {
    CheckOptions asRoot;
    // Root's rights asked for by name need no note, even if the test itself runs as root. The
    // condition around this keeps it from systems where no user of that name can be expected.
    asRoot.user = "root";
    Checked judged = RunCheck(asRoot);
    EXPECT_EQ(judged.text.find(note), std::string::npos) << judged.text;
    EXPECT_EQ(judged.status, kCheckSound) << judged.text;
  }
}

// The report is never cut: a long no-acknowledgement list still shows
// what comes after it, down to the summary.
TEST_F(StationCheck, PrintsItsWholeReportHoweverLong) {
  std::string noAck;
  // The entries run from "QY1000" to "QY2199", each a different call of six characters. Each gives
  // a report line of some 57 bytes, about 68,000 in all, which is more than the 64 KiB tested
  // below and many times the 4096 bytes a Report holds at once.
  for (int i = 0; i < 1200; ++i) noAck += Crlf({"QY" + std::to_string(1000 + i)});
  // The compressor is looked at after both lists, so taking it away puts an error behind the long
  // part of the report; its line shows that the output went on.
  MakeStation({{"TAGREPLY.CFG", Config(kSettings, Crlf({"QX2DEF"}), noAck)}, {"TPK-COMP.EXE", kRemove}});
  Checked checked = RunCheck();
  EXPECT_GT(checked.text.size(), std::size_t{64} * 1024);
  EXPECT_NE(checked.text.find("no-acknowledgement entry 1200: \"QY2199\", the BBS \"QY2199\""), std::string::npos);
  EXPECT_NE(checked.text.find("error: TPK-COMP.EXE is missing"), std::string::npos);
  // The missing compressor is the single mistake of this station, and the summary must be the very
  // last thing written, line end included.
  std::string last = "1 error, 0 warnings" + std::string(platform::NativeLineEnd());
  EXPECT_TRUE(checked.text.ends_with(last)) << checked.text.substr(checked.text.size() - 200);
}

// A station text never reaches the terminal with a control in it: not a
// C0 or C1 control, not DEL, not a UTF-8 line or paragraph separator.
TEST_F(StationCheck, ShowsNoControlOfAStationText) {
  // Entries with a dot in front are shown as segments when they fit, and those with "QY" go the
  // way of a call or of no match, so the text passes through more than one kind of report line.
  const std::string sly[] = {".\x1B[2J", ".\x85X", "QY\x9B[1m", ".U\xE2\x80\xA8", "QY\xE2\x80\xA9Z", "QY\x7F"};
  std::string noAck;
  for (const std::string& entry : sly) noAck += Crlf({entry});
  // A logo name and a known entry get control characters as well, so that both the settings and
  // the two lists are covered in one run.
  MakeStation({{"TAGREPLY.CFG", Config(With(3, "HEAD\x1B]0;x\x07.LOG"), Crlf({"QX2DEF", "QX\x9B!"}), noAck)}});
  Checked checked = RunCheck();
  for (std::size_t i = 0; i < checked.text.size(); ++i) {
    // A plain char may be signed. A byte from 0x80 up would then be negative, fall below 0x20 in
    // the comparison and count as a control whatever it is.
    auto c = static_cast<unsigned char>(checked.text[i]);
    // A CR is accepted only with an LF right behind it. Alone it would send the cursor back to the
    // start of the line, so it counts as a control.
    bool lineEnd = c == '\n' || (c == '\r' && i + 1 < checked.text.size() && checked.text[i + 1] == '\n');
    // Judged byte by byte, without decoding UTF-8: a byte from 0x80 to 0x9F fails even inside a
    // longer character, so the texts of this station must not bring such a character into the
    // report.
    bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
    EXPECT_TRUE(lineEnd || !control) << "byte " << int{c} << " at " << i;
    // compare gives 0 for a match, so anything else is wanted here. Near the end fewer than three
    // bytes are left, and the shorter piece simply differs.
    EXPECT_NE(checked.text.compare(i, 3, "\xE2\x80\xA8"), 0) << i;
    EXPECT_NE(checked.text.compare(i, 3, "\xE2\x80\xA9"), 0) << i;
  }
  // The escape character is shown as one "?" and the rest of the entry stays readable. The entry
  // still counts as a segment: one dot in front, none behind it, and five characters in all.
  EXPECT_NE(checked.text.find("no-acknowledgement entry 1: \".?[2J\", the region segment \".?[2J\""), std::string::npos)
      << checked.text;
}

// What the sound station's report says of each setting and list.
TEST_F(StationCheck, ShowsSettingsAsTheFilterUsesThem) {
  for (const auto& [name, bytes] : SoundStation()) test::WriteFile(name, bytes);
  std::filesystem::permissions("TPK-COMP.EXE", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  Checked checked = RunCheck();
  // ASSERT, because with mistakes in the station the texts below would fail one after another and
  // hide the cause.
  ASSERT_EQ(checked.status, kCheckSound) << checked.text;
  const std::string& text = checked.text;
  // Each text is looked for by itself, so their order here tests nothing. The first shows a value
  // both as written and as used: "00100" counts as 100. In the third, both lines of NEWCOMER.LOG
  // are used because the station is in list mode A; mode M has a limit for that logo.
  for (const char* line : {
           "setting 1, last message: \"00100\", so messages numbered above 100 get logos",
           "setting 3, acknowledgement file: \"ACKS.IMP\", does not exist yet: the first acknowledgement makes it",
           "setting 5, newcomer logo: \"NEWCOMER.LOG\", 2 lines, 2 used (all in list mode A, for new recipients)",
           "setting 8, list mode: \"A\", taken as A",
           R"(known list: 2 entries: "QX2DEF", "QX3GHI")",
           R"(no-acknowledgement entry 1: "QY9XYZ", the BBS "QY9XYZ")",
           R"(no-acknowledgement entry 2: ".US", the region segment ".US")",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace

// A station folder that other users may write: without the sticky bit they
// could rename the host's files onto the filter's names, and every run
// stops; with it, the folder is shared safely.
TEST_F(StationCheck, ReportsAFolderOthersMayChange) {
#if defined(_WIN32)
  GTEST_SKIP() << "access lists, not permission bits, decide who may change a folder";
#else
  namespace fs = std::filesystem;
  // Hides the Case of the big table within this test; here a row is just a folder mode, the status
  // and a piece of the report.
  struct Case {
    fs::perms mode;
    int status;
    const char* expected;
  };
  // The two modes differ in the sticky bit alone, 0777 and 01777, so a different outcome can only
  // come from that bit.
  const Case cases[] = {
      {fs::perms::all, kCheckFindings, "can be written by other users and has no sticky bit"},
      {fs::perms::all | fs::perms::sticky_bit, kCheckSound, "shared with other users, with the sticky bit"},
  };
  MakeStation();
  for (const Case& c : cases) {
    // Called without an option, permissions replaces the whole mode, so nothing of the row before
    // remains. One station serves both rows, since only the folder's mode changes.
    fs::permissions(".", c.mode);
    Checked checked = RunCheck();
    EXPECT_EQ(checked.status, c.status) << checked.text;
    EXPECT_NE(checked.text.find(c.expected), std::string::npos) << checked.text;
  }
  // Takes the folder back from the other users and clears the sticky bit; the owner keeps the
  // rights needed to delete what is in it.
  fs::permissions(".", fs::perms::owner_all);
#endif
}
