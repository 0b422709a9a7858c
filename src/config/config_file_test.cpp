// SPDX-License-Identifier: MIT
// config_file_test.cpp - reading the configuration in both modes' orders.
#include "config/config_file.h"

#include "test_support.h"

namespace {

using test::Str;
using test::WriteFile;

// Fixture for the reading side: a test writes a whole configuration, opens it, and reads on
// through the one shared reader behind Config(). Settings come first, then the known list, then
// the line after it, so each step checks where the one before stopped.
class ConfigTest : public test::StationFolder {
 protected:
  // Always gives eight values, because ReadSetting returns the empty text once the file has run
  // out. It needs OpenConfig first and leaves the reader at the known list.
  std::vector<std::string> Settings8() {
    std::vector<std::string> values;
    values.reserve(8);
    for (int i = 0; i < 8; ++i) values.push_back(Str(ReadSetting()));
    return values;
  }
};

using V = std::vector<std::string>;

struct CommentCase {
  const char* name;
  std::string file;
  V settings;
  const char* firstNoAckLine;  // what the list operations leave next
};

// Empty lines decide most cases. In the first, "#" is followed by two empty lines and both belong
// to the comment, so setting 4 is "H"; in the third, the empty line follows the value "1" and is
// itself setting 2. The Ctrl-Z literal is split because "\x1a3" would be read as one longer hex
// escape.
const CommentCase kCommentCases[] = {
    {"comments between settings, CR LF",
     "# head\r\n\r\n1\r\n#c\r\nCALL\r\nACK\r\n#\r\n\r\n\r\nH\r\nN\r\nK\r\nA\r\nM\r\n#list\r\nQX1\r\n#no\r\n.EU\r\n",
     V{"1", "CALL", "ACK", "H", "N", "K", "A", "M"}, ".EU"},
    {"the same with LF line ends", "# head\n\n1\n#c\nCALL\nACK\n#\n\n\nH\nN\nK\nA\nM\n#list\nQX1\n#no\n.EU\n",
     V{"1", "CALL", "ACK", "H", "N", "K", "A", "M"}, ".EU"},
    {"an empty line after a setting is the next setting", "1\r\n\r\nACK\r\nH\r\nN\r\nK\r\nA\r\nM\r\nQX1\r\n#\r\nQY\r\n",
     V{"1", "", "ACK", "H", "N", "K", "A", "M"}, "QY"},
    {"an empty first line is setting 1", "\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n\r\n#\r\nX\r\n",
     V{"", "2", "3", "4", "5", "6", "7", "8"}, "X"},
    {"empty first entry, then a comment", "1\n2\n3\n4\n5\n6\n7\n8\n\n#end\nQY7\n",
     V{"1", "2", "3", "4", "5", "6", "7", "8"}, "QY7"},
    {"a comment after setting 8 is skipped", "1\n2\n3\n4\n5\n6\n7\n8\n#\nQX1\nQX2\n#\nNO\n",
     V{"1", "2", "3", "4", "5", "6", "7", "8"}, "NO"},
    {"the file ends early", "1\r\n#c\r\n", V{"1", "", "", "", "", "", "", ""}, ""},
    {"Ctrl-Z ends the file",
     "1\r\n2\r\n\x1a"
     "3\r\n",
     V{"1", "2", "", "", "", "", "", ""}, ""},
};

TEST_F(ConfigTest, OutgoingOrderFindsSettingsAndListEnd) {
  for (const CommentCase& c : kCommentCases) {
    WriteFile(kConfigName, c.file);
    OpenConfig();
    EXPECT_EQ(Settings8(), c.settings) << c.name;
    // No list in the table holds "NOBODY", so a match cannot end the comparison early. Only the
    // position left behind matters here, and the status is dropped.
    KnownStatus(Config(), MakeText("NOBODY"));
    EXPECT_EQ(Str(ReadLine(Config())), c.firstNoAckLine) << c.name;
    CloseConfig();
  }
}

TEST_F(ConfigTest, IncomingOrderFindsSettingsAndListEnd) {
  for (const CommentCase& c : kCommentCases) {
    WriteFile(kConfigName, c.file);
    OpenConfig();
    EXPECT_EQ(Settings8(), c.settings) << c.name;
    // Same table as the outgoing test: skipping the list must stop at exactly the line where
    // looking a call up in it stops.
    SkipKnownList(Config());
    EXPECT_EQ(Str(ReadLine(Config())), c.firstNoAckLine) << c.name;
    CloseConfig();
  }
}

struct KnownCase {
  const char* name;
  std::string list;  // what follows the eight settings
  const char* call;
  RecipientStatus status;
  // Left out in the CR LF cases, where it defaults to false.
  bool lfLineEnds = false;  // the settings too end their lines with LF alone
};

TEST_F(ConfigTest, KnownStatusComparesInUpperCase) {
  // The calls are already in upper case, so only the folding of list entries is tested. Entries
  // must match whole: "QX1ABCD" does not make "QX1ABC" known. With nothing after setting 8, the
  // first entry is the empty text, so an empty call counts as known and "QX1ABC" does not.
  const KnownCase cases[] = {
      {"first entry", "QX1ABC\r\nQX2\r\n#\r\n", "QX1ABC", RecipientStatus::Known},
      {"later entry, lower case", "QX1ABC\r\nqx2def\r\n#\r\n", "QX2DEF", RecipientStatus::Known},
      {"behind the ending comment", "QX1ABC\r\n#\r\nQX2DEF\r\n", "QX2DEF", RecipientStatus::NotKnown},
      {"list runs to the end of file", "QX1ABC\r\nQX2DEF", "QX2DEF", RecipientStatus::Known},
      {"not in the list", "QX1ABC\r\n#\r\n", "QX9", RecipientStatus::NotKnown},
      {"empty entry inside the list", "QX1ABC\r\n\r\nQX2\r\n#\r\n", "", RecipientStatus::Known},
      {"no list: one empty entry", "", "", RecipientStatus::Known},
      {"no list: nothing else known", "", "QX1ABC", RecipientStatus::NotKnown},
      {"an entry the call is the start of", "QX2\r\nQX1ABCD\r\n#\r\n", "QX1ABC", RecipientStatus::NotKnown},
      {"the same as the last line, no line end", "QX2\r\nQX1ABCD", "QX1ABC", RecipientStatus::NotKnown},
      {"first entry in lower case", "qx1abc\r\nQX2\r\n#\r\n", "QX1ABC", RecipientStatus::Known},
      {"LF lines to the end of the file", "QX1ABC\nQX2DEF\n", "QX2DEF", RecipientStatus::Known, true},
      {"LF lines, the last without its end", "QX1ABC\nQX2DEF", "QX2DEF", RecipientStatus::Known, true},
  };
  for (const KnownCase& c : cases) {
    std::string settings = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n";
    if (c.lfLineEnds) settings = "1\n2\n3\n4\n5\n6\n7\n8\n";
    WriteFile(kConfigName, settings + c.list);
    OpenConfig();
    // The values are dropped; the call only moves the reader to the known list, where KnownStatus
    // has to begin.
    Settings8();
    EXPECT_EQ(KnownStatus(Config(), MakeText(c.call)), c.status) << c.name;
    CloseConfig();
  }
}

TEST_F(ConfigTest, LogosAndKeywords) {
  WriteFile("head.txt", "logo\r\n");
  TextReader logo;
  // The name is used as written; whether another case finds the file is the
  // file system's affair (Windows folds case; Linux does not).
  const char* otherCase = test::FolderIgnoresCase() ? "HEAD.TXT" : "NOLOGO";
  const std::pair<const char*, const char*> cases[] = {
      {"head.txt", "head.txt"},  // opened as written
      {"HEAD.TXT", otherCase},   // found only where case does not matter
      {"missing.txt", "NOLOGO"}, {"", "NOLOGO"}, {"NOLOGO", "NOLOGO"},
  };
  for (const auto& [value, after] : cases) {
    LineText setting = MakeText(value);
    OpenLogo(setting, logo);
    EXPECT_EQ(Str(setting), after) << value;
    // A setting turned into "NOLOGO" has no open file behind it, so only a logo in use is closed
    // before the next round reuses the reader.
    if (LogoInUse(setting)) Close(logo);
  }
  LineText keyword = MakeText("nologo");
  NormaliseLogoKeyword(keyword);
  EXPECT_EQ(Str(keyword), "NOLOGO");
  // Lower case "a" is enough for automatic mode; another letter or an empty setting falls back to
  // manual.
  EXPECT_EQ(ParseListMode(MakeText("a")), ListMode::Automatic);
  EXPECT_EQ(ParseListMode(MakeText("X")), ListMode::Manual);
  EXPECT_EQ(ParseListMode(MakeText("")), ListMode::Manual);
}

// The exit ends a child process of the death test, so the test program itself goes on.
TEST_F(ConfigTest, MissingConfigurationIsFatal) { EXPECT_EXIT(OpenConfig(), ::testing::ExitedWithCode(2), ""); }

}  // namespace
