// SPDX-License-Identifier: MIT
// station_check_test.cpp - the station check: a sound station reports nothing, each usual mistake its line.
#include "check/station_check.h"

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

std::string Config(std::vector<std::string> settings = kSettings, const std::string& known = Crlf({"QX2DEF", "QX3GHI"}),
                   const std::string& noAck = Crlf({"QY9XYZ", ".US"})) {
  std::string text = Crlf({"# TAGREPLY.CFG of a test station", ""});
  for (std::size_t i = 0; i < settings.size(); ++i) text += Crlf({"# setting " + std::to_string(i + 1), settings[i]});
  return text + Crlf({"# known list"}) + known + Crlf({"# no acknowledgements"}) + noAck;
}

using Files = std::map<std::string, std::string>;

Files SoundStation() {
  return {
      {"TAGREPLY.CFG", Config()},
      {"HEADER.LOG", Crlf({"header"})},
      {"NEWCOMER.LOG", Crlf({"welcome", "to this BBS"})},
      {"KNOWN.LOG", Crlf({"known"})},
      {"ACKLOGO.LOG", Crlf({"ack"})},
      {"TPK-COMP.EXE", "compressor\n"},
  };
}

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
  bool compressorExecutable = true;
};

const std::string kRemove = "-";

std::vector<std::string> With(std::size_t index, const std::string& value) {
  std::vector<std::string> settings = kSettings;
  settings[index] = value;
  return settings;
}

std::vector<Case> Cases() {
  // An empty line right under setting 2 (not under a comment line).
  std::vector<std::string> shifted = With(1, "QX1ABC\r\n");
  std::vector<std::string> missing = kSettings;
  missing.erase(missing.begin() + 2);
  return {
      {"sound station", {}, "no mistakes found", kCheckSound},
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
      {"byte-order mark",
       {{"TAGREPLY.CFG", "\xEF\xBB\xBF" + Config()}},
       "error: TAGREPLY.CFG starts with a UTF-8 byte-order mark",
       kCheckFindings,
       7},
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
      {"compressor is the stand-in",
       {{"TPK-COMP.EXE", "#!/bin/sh\n# TPK-COMP.EXE - the demo's stand-in for the host's message compressor.\n"}},
       "warning: TPK-COMP.EXE is the sample station's stand-in"},
      {"last message not a number",
       {{"TAGREPLY.CFG", Config(With(0, "100a"))}},
       "error: setting 1 \"100a\" is not a number"},
      {"own call of seven characters",
       {{"TAGREPLY.CFG", Config(With(1, "QX1ABC1"))}},
       "error: the own call \"QX1ABC1\" has 7 characters"},
      {"list mode neither A nor M",
       {{"TAGREPLY.CFG", Config(With(7, "auto"))}},
       "warning: the list mode \"auto\" is neither A nor M, so it is taken as M"},
      {"acknowledgement file in a missing folder",
       {{"TAGREPLY.CFG", Config(With(2, "OUT/ACKS.IMP"))}},
       "error: the folder of the acknowledgement file \"OUT/ACKS.IMP\" does not exist"},
      {"configuration ends early",
       {{"TAGREPLY.CFG", Crlf({"00100", "QX1ABC", "ACKS.IMP"})}},
       "error: TAGREPLY.CFG ends before setting 4"},
      {"no-acknowledgement entry of two parts",
       {{"TAGREPLY.CFG", Config(kSettings, Crlf({"QX2DEF"}), Crlf({"QY9XYZ.EU"}))}},
       "warning: no-acknowledgement entry \"QY9XYZ.EU\" is neither a BBS call sign"},
      {"left-over work file",
       {{"TMP.ACK", Crlf({"SP QX2DEF@QY1BBS", "hello"})}},
       "warning: TMP.ACK is left over: it holds a rebuilt message of an interrupted run in mode E"},
      {"left-over copy of the configuration", {{"TEMP.TMP", Config()}}, "warning: TEMP.TMP is left over"},
      // The notes of a station at work are no mistake.
      {"the notes of the last runs",
       {{"LASTACK.TMP",
         Crlf({"80 1766599200123456789 79de82a42ac54908 in/04711.TXT", "ACKS.IMP", "0 2026 12 24 18 0 5"})},
        {"TAGREPLY.LCK", ""}},
       "setting 8, list mode: \"A\", taken as A",
       kCheckSound},
  };
}

class StationCheck : public test::StationFolder {};

TEST_F(StationCheck, ReportsEachMistakeOnItsLine) {
  const bool ignoresCase = test::FolderIgnoresCase();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (c.posixOnly && ignoresCase) continue;
    Files files = SoundStation();
    for (const auto& [name, bytes] : c.changes) files[name] = bytes;
    for (const auto& [name, bytes] : files) {
      if (bytes == kRemove) continue;
      if (name.back() == '/') {
        std::filesystem::create_directory(name.substr(0, name.size() - 1));
      } else {
        test::WriteFile(name, bytes);
      }
    }
    std::error_code ignored;  // a row without the compressor
    std::filesystem::permissions(
        "TPK-COMP.EXE",
        std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
        c.compressorExecutable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove, ignored);
    static Report report;
    int status = CheckStation(report);
    std::string text(ReportText(report));
    EXPECT_EQ(status, c.status) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // Only the mistake of the row is reported.
    if (c.status == kCheckFindings) {
      EXPECT_EQ(report.errors + report.warnings, c.findings) << text;
    }
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
  }
}

// What the sound station's report says of each setting and list.
TEST_F(StationCheck, ShowsSettingsAsTheFilterUsesThem) {
  for (const auto& [name, bytes] : SoundStation()) test::WriteFile(name, bytes);
  std::filesystem::permissions("TPK-COMP.EXE", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  static Report report;
  ASSERT_EQ(CheckStation(report), kCheckSound);
  std::string text(ReportText(report));
  for (const char* line : {
           "setting 1, last message: \"00100\", so messages numbered above 100 get logos",
           "setting 3, acknowledgement file: \"ACKS.IMP\", does not exist yet: the first acknowledgement makes it",
           "setting 5, newcomer logo: \"NEWCOMER.LOG\", 2 lines, 2 used (all in list mode A, for new recipients)",
           "setting 8, list mode: \"A\", taken as A",
           R"(known list: 2 entries: "QX2DEF", "QX3GHI")",
           "no-acknowledgement entry 1: \"QY9XYZ\", the BBS QY9XYZ",
           "no-acknowledgement entry 2: \".US\", the region segment .US",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
