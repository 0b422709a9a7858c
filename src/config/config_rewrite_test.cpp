// SPDX-License-Identifier: MIT
// config_rewrite_test.cpp - recording the message number and adding known recipients.
#include "config/config_file.h"

#include "test_support.h"

namespace {

using test::Crlf;
using test::Exists;
using test::ReadFile;
using test::Str;
using test::WriteFile;

// Holds the configuration before and after a rewrite as whole file contents, so that a changed
// line end, a lost comment or an extra empty line fails the comparison just as a wrong value does.
struct RewriteCase {
  const char* name;
  std::string before;
  std::string after;
};

class RewriteTest : public test::StationFolder {
 protected:
  // The record copy must be gone because it was moved over the configuration, and the older
  // recipient copy because nothing writes it now and RemoveOldRecipientCopy deletes a leftover.
  // The name only labels a failure.
  void ExpectNoCopiesLeft(const char* name) {
    EXPECT_FALSE(Exists(kAddRecipientCopy)) << name;
    EXPECT_FALSE(Exists(kRecordNumberCopy)) << name;
  }
};

TEST_F(RewriteTest, RecordLastMessageReplacesOnlySetting1) {
  // At 402 characters this is longer than the 255 a LineText holds, so it comes out whole only if
  // the copying does not go through that type.
  const std::string longComment = "# " + std::string(400, 'c');
  // Where nothing follows setting 1, the expected file ends in an additional empty line, which the
  // copy of the remainder writes at the end of the file. With "# a" and an empty line, both are
  // comment, the file runs out before a setting is found, and the number is appended behind them.
  const RewriteCase cases[] = {
      {"comments before and after kept", Crlf({"# last", "", "00100", "# own", "QX1ABC", "8", "#", "QY"}),
       Crlf({"# last", "", "00123", "# own", "QX1ABC", "8", "#", "QY"})},
      {"long comment lines come out whole", Crlf({longComment, "7", "X"}), Crlf({longComment, "00123", "X"})},
      {"LF line ends come out as CR LF", "# c\n5\nQX1\n", Crlf({"# c", "00123", "QX1"})},
      {"only comments and setting 1", Crlf({"#", "5"}), Crlf({"#", "00123", ""})},
      {"only comments: the end counts as setting 1", Crlf({"# a", ""}), Crlf({"# a", "", "00123", ""})},
      {"empty file", "", Crlf({"00123", ""})},
      {"empty first line is setting 1", Crlf({"", "QX1"}), Crlf({"00123", "QX1"})},
  };
  for (const RewriteCase& c : cases) {
    WriteFile(kConfigName, c.before);
    OpenConfig();
    // How far the reader has gone does not matter to the rewrite, since RecordLastMessage goes
    // back to the first line itself.
    ReadSetting();
    RecordLastMessage(MakeText("00123"));
    EXPECT_EQ(ReadFile(kConfigName), c.after) << c.name;
    ExpectNoCopiesLeft(c.name);
  }
}

TEST_F(RewriteTest, RecordedNumberReadsBack) {
  WriteFile(kConfigName, Crlf({"5"}));
  OpenConfig();
  ReadSetting();
  RecordLastMessage(MakeText("00123"));
  // Opening again is possible because RecordLastMessage returns with the configuration closed.
  OpenConfig();
  // The leading zeros do not make the number octal: "00123" reads as 123.
  EXPECT_EQ(StrToLong(ReadSetting()), 123);
  CloseConfig();
}

TEST_F(RewriteTest, NewRecipientBecomesSecondEntry) {
  const std::string settings = Crlf({"1", "QX1ABC", "ACK.TXT", "H", "N", "K", "A", "A"});
  const std::string longEntry(300, 'L');
  // The new call goes in after eight copied groups: settings 2 to 8 and the first known entry.
  // When the file holds only "1" and "QX1ABC", the first group copies "QX1ABC" and the other seven
  // each write an empty line, so "NEW" still lands in second place. A closing "# known" gets an
  // empty first entry below it for the same reason.
  const RewriteCase cases[] = {
      {"comments kept everywhere",
       Crlf({"# top", "", "1", "# own", "QX1ABC", "ACK.TXT", "H", "N", "K", "A", "A", "# known", "QX2", "QX3",
             "# no ack", ".EU"}),
       Crlf({"# top", "", "1", "# own", "QX1ABC", "ACK.TXT", "H", "N", "K", "A", "A", "# known", "QX2", "NEW", "QX3",
             "# no ack", ".EU"})},
      {"last line is the first entry", settings + Crlf({"QX2"}), settings + Crlf({"QX2", "NEW", ""})},
      {"ends with a comment after setting 8", settings + Crlf({"# known"}),
       settings + Crlf({"# known", "", "NEW", ""})},
      {"file runs out in the settings", Crlf({"1", "QX1ABC"}),
       Crlf({"1", "QX1ABC", "", "", "", "", "", "", "", "NEW", ""})},
      {"long lines come out whole", settings + Crlf({longEntry, "#", longEntry}),
       settings + Crlf({longEntry, "NEW", "#", longEntry})},
  };
  for (const RewriteCase& c : cases) {
    WriteFile(kConfigName, c.before);
    OpenConfig();
    // Reading the settings and then the known list repeats the order of a real run, so the rewrite
    // starts with the reader far into the file.
    for (int i = 0; i < 8; ++i) ReadSetting();
    KnownStatus(Config(), MakeText("NEW"));
    const LineText newCall = MakeText("NEW");
    RemoveOldRecipientCopy();
    // Setting 1 of every case is 1: recording it again changes nothing.
    RecordLastMessage(MakeText("1"), &newCall);
    EXPECT_EQ(ReadFile(kConfigName), c.after) << c.name;
    ExpectNoCopiesLeft(c.name);
  }
}

// A run that stops between adding the recipient and recording the number
// must leave the old configuration, not one that knows the recipient of a
// message it never finished.
TEST_F(RewriteTest, AddedRecipientArrivesTogetherWithTheNumber) {
  const std::string before = Crlf({"1", "2", "3", "4", "5", "6", "7", "8", "QX2", "#", ".EU"});
  WriteFile(kConfigName, before);
  OpenConfig();
  for (int i = 0; i < 8; ++i) ReadSetting();
  KnownStatus(Config(), MakeText("NEW"));
  const LineText newCall = MakeText("NEW");
  RemoveOldRecipientCopy();
  // Looking up the call and removing the old copy must leave the configuration untouched; number
  // and recipient both appear only after the next call.
  EXPECT_EQ(ReadFile(kConfigName), before);
  RecordLastMessage(MakeText("9"), &newCall);
  EXPECT_EQ(ReadFile(kConfigName), Crlf({"9", "2", "3", "4", "5", "6", "7", "8", "QX2", "NEW", "#", ".EU"}));
  ExpectNoCopiesLeft("after the number");
}

TEST_F(RewriteTest, NewRecipientLeavesReadingAtTheNoAckList) {
  WriteFile(kConfigName, Crlf({"1", "2", "3", "4", "5", "6", "7", "8", "QX2", "QX3", "#", ".EU", "QY7KMD"}));
  OpenConfig();
  for (int i = 0; i < 8; ++i) ReadSetting();
  KnownStatus(Config(), MakeText("NEW"));
  const LineText newCall = MakeText("NEW");
  RemoveOldRecipientCopy();
  // Read while the configuration is still open: removing the old copy must not move the reader,
  // which stands behind the "#" that ended the known list.
  EXPECT_EQ(Str(ReadLine(Config())), ".EU");
  // The recorded number still finds the rewritten file.
  RecordLastMessage(MakeText("7"), &newCall);
  EXPECT_EQ(ReadFile(kConfigName),
            Crlf({"7", "2", "3", "4", "5", "6", "7", "8", "QX2", "NEW", "QX3", "#", ".EU", "QY7KMD"}));
}

// A configuration saved with a byte-order mark is read as if the mark
// were absent, and the rewrite keeps it where it stood,
// a new recipient added or not.
TEST_F(RewriteTest, ByteOrderMarkIsReadPastAndKept) {
  // If the mark were taken as part of the first line, "# title" would no longer start with "#" and
  // would be read as setting 1.
  const std::string mark = "\xEF\xBB\xBF";
  const std::string settings = Crlf({"QX1ABC", "ACK.TXT", "H", "N", "K", "A", "A"});
  struct MarkCase {
    const char* name;
    std::string before;
    bool addsRecipient;
    std::string after;
  };
  const MarkCase cases[] = {
      {"title comment on line 1", mark + Crlf({"# title", "", "00100"}) + settings + Crlf({"QX2", "#", ".EU"}), false,
       mark + Crlf({"# title", "", "00101"}) + settings + Crlf({"QX2", "#", ".EU"})},
      {"setting 1 on line 1", mark + Crlf({"00100"}) + settings + Crlf({"QX2", "#", ".EU"}), false,
       mark + Crlf({"00101"}) + settings + Crlf({"QX2", "#", ".EU"})},
      {"a recipient added", mark + Crlf({"# title", "00100"}) + settings + Crlf({"QX2", "#", ".EU"}), true,
       mark + Crlf({"# title", "00101"}) + settings + Crlf({"QX2", "NEW", "#", ".EU"})},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kConfigName, c.before);
    OpenConfig();
    EXPECT_EQ(Str(ReadSetting()), "00100");
    EXPECT_EQ(Str(ReadSetting()), "QX1ABC");
    // Starts at 2 because settings 1 and 2 were read and checked above.
    for (int i = 2; i < 8; ++i) ReadSetting();
    EXPECT_EQ(KnownStatus(Config(), MakeText("QX2")), RecipientStatus::Known);
    const LineText newCall = MakeText("NEW");
    // A null pointer makes the rewrite replace setting 1 alone, so both paths are checked for
    // keeping the mark.
    RecordLastMessage(MakeText("00101"), c.addsRecipient ? &newCall : nullptr);
    EXPECT_EQ(ReadFile(kConfigName), c.after);
    ExpectNoCopiesLeft(c.name);
  }
}

TEST_F(RewriteTest, LeftoverCopiesAreOverwritten) {
  // The two leftovers go in different ways: RemoveOldRecipientCopy deletes the first, while the
  // second is created anew by the rewrite and then moved over the configuration. No "stale" text
  // may reach the result.
  WriteFile(kAddRecipientCopy, "stale");
  WriteFile(kRecordNumberCopy, "stale");
  WriteFile(kConfigName, Crlf({"1", "2", "3", "4", "5", "6", "7", "8", "QX2", "#"}));
  OpenConfig();
  for (int i = 0; i < 8; ++i) ReadSetting();
  KnownStatus(Config(), MakeText("NEW"));
  const LineText newCall = MakeText("NEW");
  RemoveOldRecipientCopy();
  RecordLastMessage(MakeText("9"), &newCall);
  EXPECT_EQ(ReadFile(kConfigName), Crlf({"9", "2", "3", "4", "5", "6", "7", "8", "QX2", "NEW", "#"}));
  ExpectNoCopiesLeft("stale copies");
}

// Both rewrites hand the configuration's permission bits on to the new file,
// whatever the user's file-creation mask would give a new one.
TEST_F(RewriteTest, RewritesKeepThePermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "a new file takes its folder's access list on Windows";
#else
  namespace fs = std::filesystem;
  // None of these is what a new file gets under the common mask 022, which is 0644, so a rewrite
  // that did not carry the permissions over would fail in each round.
  const fs::perms kept[] = {
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write,
      fs::perms::owner_read | fs::perms::owner_write};
  for (fs::perms mode : kept) {
    WriteFile(kConfigName, Crlf({"1", "2", "3", "4", "5", "6", "7", "8", "QX2", "#"}));
    // Set after the file is written and before the rewrite, which takes the permissions from the
    // configuration as it then stands.
    fs::permissions(kConfigName, mode);
    OpenConfig();
    for (int i = 0; i < 8; ++i) ReadSetting();
    KnownStatus(Config(), MakeText("NEW"));
    const LineText newCall = MakeText("NEW");
    RemoveOldRecipientCopy();
    RecordLastMessage(MakeText("9"), &newCall);
    EXPECT_EQ(ReadFile(kConfigName), Crlf({"9", "2", "3", "4", "5", "6", "7", "8", "QX2", "NEW", "#"}));
    // The label prints the mode in decimal, so 0640 shows as 416.
    EXPECT_EQ(fs::status(kConfigName).permissions(), mode) << static_cast<int>(mode);
  }
#endif
}

}  // namespace
